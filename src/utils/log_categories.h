#pragma once

#include <QLoggingCategory>

// One category per subsystem. Debug lines go to the debug console only and never carry
// tokens, passwords, UUIDs or subscription addresses (see redact.h).
Q_DECLARE_LOGGING_CATEGORY(lcPanel)
Q_DECLARE_LOGGING_CATEGORY(lcSubscription)
Q_DECLARE_LOGGING_CATEGORY(lcXray)
Q_DECLARE_LOGGING_CATEGORY(lcProxy)
Q_DECLARE_LOGGING_CATEGORY(lcVpn)
Q_DECLARE_LOGGING_CATEGORY(lcCleanup)
Q_DECLARE_LOGGING_CATEGORY(lcApp)
