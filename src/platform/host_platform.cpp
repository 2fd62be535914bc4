/*
 * Gives the core's file name for a platform; only Windows gets the .exe ending.
 */
#include "host_platform.h"

QString coreFileName(HostPlatform platform)
{
    return platform == HostPlatform::Windows ? QStringLiteral("xray.exe") : QStringLiteral("xray");
}
