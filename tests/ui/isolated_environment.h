#pragma once

#include <QTemporaryDir>

/// Points APPDATA and the stand-in tools' state at `dir`, and puts the stand-ins for reg,
/// gsettings and friends first on PATH, so nothing outside the folder is touched.
inline void isolateEnvironment(const QTemporaryDir &dir)
{
    qputenv("APPDATA", dir.path().toUtf8());
    qputenv("LOCALAPPDATA", dir.path().toUtf8());
    qputenv("VELMORA_TOOL_STATE", dir.path().toUtf8());
    static const QByteArray kPath = qgetenv("PATH");
    qputenv("PATH", qgetenv("VELMORA_SOURCE_DIR") + "/tests/support/bin:" + kPath);
}
