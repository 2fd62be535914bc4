#pragma once

#include "services/vpn_service.h"
#include "services/windows_xray_service.h"

#include <QByteArray>

// Readable QCOMPARE failures for the engine's and the facade's status values.
inline char *toString(XrayStatus status)
{
    return qstrdup(statusText(status).toUtf8().constData());
}

inline char *toString(VpnStatus status)
{
    return qstrdup(statusText(status).toUtf8().constData());
}
