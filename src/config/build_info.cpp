/*
 * Gathers the build's identity from compile-time macros and the running Qt into one printable
 * text.
 */
#include "config/build_info.h"

#include "build_commit.h"
#include "deployment_defaults.h"

#include <QtGlobal>

namespace BuildInfo {

QString productName()
{
    return QStringLiteral("VelmoraVPN");
}

QString version()
{
    return QStringLiteral(VELMORA_VERSION);
}

QString gitCommit()
{
    return QStringLiteral(VELMORA_GIT_COMMIT);
}

QString qtVersion()
{
    return QString::fromLatin1(qVersion());
}

QString versionText(const QString &program)
{
    // Filling all places in one arg() call leaves a "%1" inside `program` untouched.
    return QStringLiteral("%1 %2 (%3)\nGit commit: %4\nQt: %5\n")
        .arg(productName(), version(), program, gitCommit(), qtVersion());
}

} // namespace BuildInfo
