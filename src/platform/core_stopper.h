#pragma once

#include "platform/process_runner.h"

#include <QString>
#include <qcoro/qcorotask.h>

class CoreRegistry;
class QProcess;

/// How Xray cores are stopped on one platform: the optional stop script beside the core, the
/// request that ends our own child, and the sweep that ends every core. Tools run through the
/// process seam only, so both flavours compile and can be driven everywhere.
class CoreStopper
{
public:
    virtual ~CoreStopper() = default;
    /// The script that is run, when it exists in the core's folder, before the core is stopped.
    [[nodiscard]] virtual QString stopScriptName() const = 0;
    /// Runs that script in `workingDirectory` and waits for it.
    virtual QCoro::Task<ProcessResult> runStopScript(QString script, QString workingDirectory) = 0;
    /// How a running child core is asked to end (`requestEnd`); the caller waits and kills it
    /// when it does not.
    enum class ChildEnd { Kill, Terminate };
    [[nodiscard]] virtual ChildEnd childEnd() const = 0;
    /// Ends every core, not only our child: cores of an earlier run, test cores.
    virtual QCoro::Task<void> endEveryCore() = 0;
};

/// `cmd` "/c" "stop_xray.bat"; the child is killed (Windows has no polite request for it);
/// `taskkill` "/F" "/IM" "xray.exe" ends every core of that image name.
class WindowsCoreStopper : public CoreStopper
{
public:
    explicit WindowsCoreStopper(ProcessRunner &runner);
    [[nodiscard]] QString stopScriptName() const override;
    QCoro::Task<ProcessResult> runStopScript(QString script, QString workingDirectory) override;
    [[nodiscard]] ChildEnd childEnd() const override;
    QCoro::Task<void> endEveryCore() override;

private:
    ProcessRunner &m_runner;
};

/// `/bin/sh` "stop_xray.sh"; the child gets SIGTERM; only the cores this program started and
/// recorded in `registry` are ended, never a process of another program or user.
class LinuxCoreStopper : public CoreStopper
{
public:
    /// `registry` must outlive the stopper.
    LinuxCoreStopper(ProcessRunner &runner, CoreRegistry &registry);
    [[nodiscard]] QString stopScriptName() const override;
    QCoro::Task<ProcessResult> runStopScript(QString script, QString workingDirectory) override;
    [[nodiscard]] ChildEnd childEnd() const override;
    QCoro::Task<void> endEveryCore() override;

private:
    ProcessRunner &m_runner;
    CoreRegistry &m_registry;
};

/// Asks `core` to end the way `how` says.
void requestEnd(QProcess &core, CoreStopper::ChildEnd how);
