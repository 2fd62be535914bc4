#include "v2board_service.h"
