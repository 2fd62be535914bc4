/*
 * Supplies the Linux build's answer, fixed when the program is built.
 */
#include "host_platform.h"

HostPlatform currentHostPlatform()
{
    return HostPlatform::Linux;
}
