#pragma once

#include "platform/host_platform.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>

class ProcessRunner;

/// The per-user system proxy setting the engine points at the core's local inbound
/// (127.0.0.1:10808) while connected. Every change runs outside tools through the process
/// seam; failures are only logged, never passed on.
class SystemProxy
{
public:
    static constexpr auto kAddress = "127.0.0.1:10808";

    virtual ~SystemProxy() = default;
    /// Switches the proxy on (pointing at kAddress) or off. `runFailurePrefix` starts the line
    /// logged when a tool cannot be run at all.
    virtual QCoro::Task<void> setEnabled(bool enable, QString runFailurePrefix) = 0;
    QCoro::Task<void> setEnabled(bool enable);
    /// Tells running programs that the setting changed.
    virtual QCoro::Task<void> notifyChange() = 0;
    /// Whether the proxy is switched on.
    virtual QCoro::Task<bool> isEnabled() = 0;
    /// Whether the proxy is switched on and points at kAddress.
    virtual QCoro::Task<bool> pointsAtLocalInbound() = 0;
};

/// The Windows per-user proxy in the registry, through `reg` and `rundll32`.
class WindowsRegistryProxy : public SystemProxy
{
public:
    static constexpr auto kKey
        = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

    explicit WindowsRegistryProxy(ProcessRunner &runner);
    using SystemProxy::setEnabled;
    QCoro::Task<void> setEnabled(bool enable, QString runFailurePrefix) override;
    QCoro::Task<void> notifyChange() override;
    QCoro::Task<bool> isEnabled() override;
    QCoro::Task<bool> pointsAtLocalInbound() override;

private:
    ProcessRunner &m_runner;
};

/// GNOME's proxy settings (org.gnome.system.proxy) through `gsettings`; skipped with a debug
/// line where `gsettings` is not installed.
class GnomeProxy : public SystemProxy
{
public:
    explicit GnomeProxy(ProcessRunner &runner);
    using SystemProxy::setEnabled;
    QCoro::Task<void> setEnabled(bool enable, QString runFailurePrefix) override;
    QCoro::Task<void> notifyChange() override;
    QCoro::Task<bool> isEnabled() override;
    QCoro::Task<bool> pointsAtLocalInbound() override;

private:
    [[nodiscard]] bool available() const;
    ProcessRunner &m_runner;
};

[[nodiscard]] std::unique_ptr<SystemProxy> makeSystemProxy(
    HostPlatform platform, ProcessRunner &runner);
