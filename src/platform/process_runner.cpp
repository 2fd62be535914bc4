/*
 * Runs one outside tool to its end as a coroutine, suspending instead of blocking while it waits
 * for the start and then for the finish. What goes wrong is reported in the ProcessResult.
 */
#include "process_runner.h"

#include "process_wait.h"

#include <QProcess>

#include <chrono>

SystemProcessRunner::SystemProcessRunner(int timeoutMs)
    : m_timeoutMs(timeoutMs)
{ }

QCoro::Task<ProcessResult> SystemProcessRunner::run(
    const QString &program, const QStringList &arguments, const QString &workingDirectory)
{
    ProcessResult result;
    QProcess process;
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    const auto timeout = std::chrono::milliseconds(m_timeoutMs);
    process.start(program, arguments, QIODevice::ReadOnly);
    const bool started = co_await waitForProcessStarted(&process, timeout);
    if (!started) {
        result.error = process.errorString();
        co_return result;
    }
    result.started = true;
    // The limit applies afresh here: with the default 15000 ms, a run can take 15 s to start, 15 s
    // to finish and 2 s to die.
    const bool finished = co_await waitForProcessFinished(&process, timeout);
    if (!finished) {
        process.kill();
        co_await waitForProcessFinished(&process, std::chrono::milliseconds(2000));
        result.error = QStringLiteral("timed out after %1 ms").arg(m_timeoutMs);
    }
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    // A killed or crashed tool has no exit code of its own, so it reads as -1.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    co_return result;
}
