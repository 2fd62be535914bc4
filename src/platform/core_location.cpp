/*
 * Lists the paths where the core may lie, one list per platform, by joining names to the given
 * folders and adding fixed install paths. Nothing here checks that a file exists, and the order of
 * each list carries the preference, so a new place must be inserted at its rank.
 */
#include "core_location.h"

namespace {

// With /opt/app as exeDir and xray as name, this gives /opt/app/xray/xray and then
// /opt/app/data/xray/xray.
QList<CoreLocation::Candidate> bundled(const QDir &exeDir, const QString &name)
{
    const auto bundle = QStringLiteral("bundle");
    return {{bundle, exeDir.filePath(QStringLiteral("xray/") + name)},
        {bundle, exeDir.filePath(QStringLiteral("data/xray/") + name)}};
}

} // namespace

QString WindowsCoreLocation::coreFileName() const
{
    return QStringLiteral("xray.exe");
}

QList<CoreLocation::Candidate> WindowsCoreLocation::candidates(
    const QDir &exeDir, const QDir &cwd) const
{
    const auto name = coreFileName();
    auto list = bundled(exeDir, name);
    // Built on the working folder, not the executable's, so it depends on where the program was
    // started.
    list.append({QStringLiteral("devPath"),
        cwd.filePath(QStringLiteral("windows/third_party/xray/") + name)});
    list.append({QStringLiteral("system"), QStringLiteral("C:\\Program Files\\xray\\xray.exe")});
    list.append(
        {QStringLiteral("system"), QStringLiteral("C:\\Program Files (x86)\\xray\\xray.exe")});
    return list;
}

QString LinuxCoreLocation::coreFileName() const
{
    return QStringLiteral("xray");
}

QList<CoreLocation::Candidate> LinuxCoreLocation::candidates(
    const QDir &exeDir, const QDir &cwd) const
{
    const auto name = coreFileName();
    auto list = bundled(exeDir, name);
    list.append({QStringLiteral("devPath"),
        cwd.filePath(QStringLiteral("linux/third_party/xray/") + name)});
    list.append({QStringLiteral("system"), QStringLiteral("/usr/local/bin/xray")});
    list.append({QStringLiteral("system"), QStringLiteral("/usr/bin/xray")});
    return list;
}
