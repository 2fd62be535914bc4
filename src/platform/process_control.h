#pragma once

#include <QString>

/// Ending processes this program started, by process id.
namespace ProcessControl {

/// Whether `pid` is alive and runs the program at `executablePath` (guards against ids the
/// system has reused for another program since we recorded them).
[[nodiscard]] bool isRunning(qint64 pid, const QString &executablePath);
/// Asks the process to end (SIGTERM); false when it does not exist.
bool terminate(qint64 pid);
/// Ends the process at once (SIGKILL).
bool kill(qint64 pid);

} // namespace ProcessControl
