/*
 * Stops cores in each platform's way: a stop script, the request to our own child, and a sweep
 * over further cores. Scripts and `taskkill` run through the process runner, while the Linux sweep
 * goes through the core registry. The sweeps report only to the log, so a caller learns nothing of
 * their outcome.
 */
#include "core_stopper.h"

#include "platform/core_registry.h"
#include "utils/log_categories.h"

#include <QDir>
#include <QProcess>

// Neither call waits for the process to finish.
void requestEnd(QProcess &core, CoreStopper::ChildEnd how)
{
    if (how == CoreStopper::ChildEnd::Kill)
        core.kill();
    else
        core.terminate();
}

WindowsCoreStopper::WindowsCoreStopper(ProcessRunner &runner)
    : m_runner(runner)
{ }

QString WindowsCoreStopper::stopScriptName() const
{
    return QStringLiteral("stop_xray.bat");
}

// "/c" makes `cmd` exit when the script is done, which is what lets the wait end.
QCoro::Task<ProcessResult> WindowsCoreStopper::runStopScript(
    QString script, QString workingDirectory)
{
    // Built before the wait: braced lists of literals inside co_await trip GCC 12.
    const QStringList arguments{QStringLiteral("/c"), QDir::toNativeSeparators(script)};
    co_return co_await m_runner.run(QStringLiteral("cmd"), arguments, workingDirectory);
}

CoreStopper::ChildEnd WindowsCoreStopper::childEnd() const
{
    return ChildEnd::Kill;
}

QCoro::Task<void> WindowsCoreStopper::endEveryCore()
{
    const QStringList arguments{
        QStringLiteral("/F"), QStringLiteral("/IM"), QStringLiteral("xray.exe")};
    const auto result = co_await m_runner.run(QStringLiteral("taskkill"), arguments);
    // A non-zero exit code is passed over without a log line, since `taskkill` also gives one when
    // no such process is running.
    if (!result.started)
        qCDebug(lcXray).noquote() << QStringLiteral("终止Xray进程时出错: ") + result.error;
    else if (result.exitCode == 0)
        qCDebug(lcXray).noquote() << QStringLiteral("成功终止所有Xray进程");
}

LinuxCoreStopper::LinuxCoreStopper(ProcessRunner &runner, CoreRegistry &registry)
    : m_runner(runner)
    , m_registry(registry)
{ }

QString LinuxCoreStopper::stopScriptName() const
{
    return QStringLiteral("stop_xray.sh");
}

QCoro::Task<ProcessResult> LinuxCoreStopper::runStopScript(QString script, QString workingDirectory)
{
    // The script is an argument of the shell, so it needs no execute permission.
    const QStringList arguments{QDir::toNativeSeparators(script)};
    co_return co_await m_runner.run(QStringLiteral("/bin/sh"), arguments, workingDirectory);
}

CoreStopper::ChildEnd LinuxCoreStopper::childEnd() const
{
    return ChildEnd::Terminate;
}

QCoro::Task<void> LinuxCoreStopper::endEveryCore()
{
    // The count is zero when no recorded core had to be ended, and then nothing is logged.
    if (co_await m_registry.endAll() > 0)
        qCDebug(lcXray).noquote() << QStringLiteral("成功终止所有Xray进程");
}
