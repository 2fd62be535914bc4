#pragma once

#include "config/deployment_settings.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>

class AppCleanupService;
class AppProvider;
class Autostart;
class CredentialVault;
class ExitCleanupHost;
class MethodChannel;
class PlatformChannelService;
class PreferencesStore;
class ProcessRunner;
class V2BoardService;
class VpnService;
class VpnServiceFactory;
class WindowsXrayService;

/// The composition root every front end shares: builds and owns the real objects (process
/// seam, start on boot, engine and facade, preferences store, panel clients, state object, the
/// clean-up channel with both its sides) and hands them out. Nothing of them is process-wide: a
/// second context is a second, independent set. Destroying it ends the engine; clean up through
/// `exitHost()` first.
class AppContext : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        DeploymentSettings settings = DeploymentSettings::load();
        QString preferencesPath; // empty: VELMORA_PREFERENCES_FILE, else the per-user default
        int autoConnectDelayMs = 2000;
    };

    explicit AppContext(Options options, QObject *parent = nullptr);
    ~AppContext() override;

    /// Registers the clean-up channel's handler and waits for the registration, so the host
    /// can ask for a clean-up before anything else runs.
    QCoro::Task<void> registerCleanupChannel();

    [[nodiscard]] const DeploymentSettings &settings() const { return m_settings; }
    [[nodiscard]] AppProvider &provider() const { return *m_provider; }
    [[nodiscard]] PreferencesStore &preferences() const { return *m_store; }
    [[nodiscard]] WindowsXrayService &engine() const { return *m_engine; }
    /// The process seam every outside tool runs through.
    [[nodiscard]] ProcessRunner &runner() const { return *m_runner; }
    /// Start on boot for the running program, through the process seam.
    [[nodiscard]] Autostart &autostart() const { return *m_autostart; }
    [[nodiscard]] VpnService &vpn() const;
    /// "com.pelko.app/cleanup": the host side (`exitHost()`) calls, the application answers.
    [[nodiscard]] MethodChannel &cleanupChannel() const { return *m_cleanupChannel; }
    [[nodiscard]] ExitCleanupHost &exitHost() const { return *m_exitHost; }
    [[nodiscard]] AppCleanupService &cleanup() const { return *m_cleanup; }

private:
    DeploymentSettings m_settings;
    // Declared in the order they are built; destroyed the other way round.
    std::unique_ptr<ProcessRunner> m_runner;
    std::unique_ptr<Autostart> m_autostart;
    std::unique_ptr<WindowsXrayService> m_engine;
    std::unique_ptr<VpnServiceFactory> m_vpnFactory;
    std::unique_ptr<PreferencesStore> m_store;
    std::unique_ptr<CredentialVault> m_vault; // null when the sign-in stays in the preferences
    std::unique_ptr<V2BoardService> m_panelClient; // carries the sign-in
    std::unique_ptr<V2BoardService> m_resetClient; // never does
    std::unique_ptr<AppProvider> m_provider;
    std::unique_ptr<AppCleanupService> m_cleanup;
    std::unique_ptr<MethodChannel> m_cleanupChannel;
    std::unique_ptr<PlatformChannelService> m_channel;
    std::unique_ptr<ExitCleanupHost> m_exitHost;
};
