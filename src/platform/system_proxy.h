#pragma once

#include "utils/guard.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class ProcessRunner;
struct ProcessResult;

/// The per-user system proxy setting the engine points at the core's local inbound
/// (127.0.0.1:10808) while connected. Every change runs outside tools through the process
/// seam; failures are only logged, never passed on.
class SystemProxy
{
public:
    static constexpr auto kAddress = "127.0.0.1:10808";
    static constexpr quint16 kInboundPort = 10808;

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

protected:
    /// Whether the tool behind `result` ran and succeeded. Logs why not: `runFailurePrefix` and
    /// the runner's error when it could not be run, `failurePrefix` and its error output when it
    /// failed.
    [[nodiscard]] static bool succeeded(
        const ProcessResult &result, const QString &runFailurePrefix, const QString &failurePrefix);
    /// A tool's output as text, without the line break at its end.
    [[nodiscard]] static QString text(const QByteArray &bytes);

    /// Taken before a wait: false after it when this proxy was destroyed meanwhile, and then
    /// nothing of it (its runner included) may be touched.
    [[nodiscard]] Guard lifetime() const { return m_lifetime.guard(); }

private:
    Lifetime m_lifetime;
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
/// line where `gsettings` is not installed. Switching on keeps a copy of the user's own values
/// (mode and the http, https and socks hosts and ports) in an owner-only file; switching off puts
/// exactly those back, also in a later run after a crash, and leaves settings alone that the
/// user has pointed elsewhere meanwhile.
class GnomeProxy : public SystemProxy
{
public:
    /// The name of the copy in the engine's configuration folder.
    static constexpr auto kSavedFileName = "gnome_proxy_saved.json";

    /// `savedSettingsPath`: where the copy lives (the engine keeps it as kSavedFileName in its
    /// configuration folder).
    GnomeProxy(ProcessRunner &runner, QString savedSettingsPath);
    using SystemProxy::setEnabled;
    QCoro::Task<void> setEnabled(bool enable, QString runFailurePrefix) override;
    QCoro::Task<void> notifyChange() override;
    QCoro::Task<bool> isEnabled() override;
    QCoro::Task<bool> pointsAtLocalInbound() override;

    /// One value as `gsettings get` prints it, which `gsettings set` reads back unchanged.
    struct Value
    {
        QString schema;
        QString key;
        QString printed;
    };

private:
    [[nodiscard]] bool available() const;
    /// The values switching on changes, as they are now; nothing when one cannot be read.
    QCoro::Task<std::optional<QList<Value>>> readOwnValues();
    QCoro::Task<void> switchOn(QString runFailurePrefix);
    QCoro::Task<void> switchOff(QString runFailurePrefix);
    /// The copy of the user's values, when there is a usable one.
    [[nodiscard]] std::optional<QList<Value>> readSaved() const;
    enum class Unreadable { Passes, Fails };
    /// Whether the mode, http host and http port each hold our value or the user's saved one.
    QCoro::Task<bool> selectorsAreOurs(std::optional<QList<Value>> saved, Unreadable unreadable);

    ProcessRunner &m_runner;
    QString m_savedPath;
};
