/*
 * Defines the logging categories the header declares; Qt's filter rules match on the quoted names.
 */
#include "log_categories.h"

Q_LOGGING_CATEGORY(lcPanel, "velmora.panel")
Q_LOGGING_CATEGORY(lcSubscription, "velmora.subscription")
Q_LOGGING_CATEGORY(lcXray, "velmora.xray")
Q_LOGGING_CATEGORY(lcProxy, "velmora.proxy")
Q_LOGGING_CATEGORY(lcVpn, "velmora.vpn")
Q_LOGGING_CATEGORY(lcCleanup, "velmora.cleanup")
Q_LOGGING_CATEGORY(lcApp, "velmora.app")
