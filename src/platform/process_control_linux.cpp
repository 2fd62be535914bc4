/*
 * Checks and signals processes by id through POSIX signals and /proc; ids of zero or below, which
 * the system call reads as process groups, are refused.
 */
#include "process_control.h"

#include <QFileInfo>

#include <csignal>
#include <sys/types.h>

namespace ProcessControl {

bool isRunning(qint64 pid, const QString &executablePath)
{
    if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) != 0)
        return false;
    const QFileInfo exe(QStringLiteral("/proc/%1/exe").arg(pid));
    const auto running = exe.canonicalFilePath();
    if (running.isEmpty()) // a zombie, or not ours to inspect
        return false;
    // Both sides are canonical paths, so a symlinked `executablePath` still matches.
    return running == QFileInfo(executablePath).canonicalFilePath();
}

bool terminate(qint64 pid)
{
    return pid > 0 && ::kill(static_cast<pid_t>(pid), SIGTERM) == 0;
}

bool kill(qint64 pid)
{
    return pid > 0 && ::kill(static_cast<pid_t>(pid), SIGKILL) == 0;
}

} // namespace ProcessControl
