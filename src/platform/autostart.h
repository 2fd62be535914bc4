#pragma once

#include "host_platform.h"
#include "utils/guard.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>

class ProcessRunner;

/// Registers the window to start when the user signs in, or removes that registration. One
/// interface, one implementation per desktop; both are compiled everywhere so the Windows tool
/// lines can be tested on Linux through the process seam.
class Autostart
{
public:
    virtual ~Autostart() = default;
    /// Registers (`on`) or removes the start at sign-in; answers whether the system now holds
    /// what was asked. Removing an entry that is not there succeeds.
    [[nodiscard]] virtual QCoro::Task<bool> setEnabled(bool on) = 0;
    /// Whether a registration of this program is in place.
    [[nodiscard]] virtual QCoro::Task<bool> isEnabled() = 0;
};

/// The XDG autostart entry "velmora.desktop" in `configHome`/autostart (the user's config folder).
class XdgAutostart : public Autostart
{
public:
    static constexpr auto kFileName = "velmora.desktop";

    XdgAutostart(QString configHome, QString executable);
    QCoro::Task<bool> setEnabled(bool on) override;
    QCoro::Task<bool> isEnabled() override;

    [[nodiscard]] QString entryPath() const;
    /// The entry's text; `executable` quoted as the desktop entry format asks.
    [[nodiscard]] QString entryText() const;
    /// One argument of an Exec line: quoted when it holds a blank or a reserved character.
    [[nodiscard]] static QString quoteExecArgument(const QString &argument);

private:
    QString m_configHome;
    QString m_executable;
};

/// The per-user "Run" value "VelmoraVPN", written and removed with the `reg` tool.
class RunKeyAutostart : public Autostart
{
public:
    static constexpr auto kRunKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    static constexpr auto kValueName = "VelmoraVPN";

    /// `runner` must outlive this object; `executable` is the native path of the window.
    RunKeyAutostart(ProcessRunner &runner, QString executable);
    QCoro::Task<bool> setEnabled(bool on) override;
    QCoro::Task<bool> isEnabled() override;

private:
    ProcessRunner &m_runner;
    QString m_executable;
    // Ends with this object: a call still waiting for `reg` then stops at once.
    Lifetime m_lifetime;
};

/// The registration of the platform the program was built for, for the running executable
/// (the Linux one in `$XDG_CONFIG_HOME`, else ~/.config).
[[nodiscard]] std::unique_ptr<Autostart> makeAutostart(
    ProcessRunner &runner, HostPlatform platform = currentHostPlatform());
