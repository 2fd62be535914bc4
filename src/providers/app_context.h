#pragma once

#include "config/deployment_settings.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>

class AppCleanupService;
class AppProvider;
class ExitCleanupHost;
class PlatformChannelService;
class PreferencesStore;
class ProcessRunner;
class VpnService;
class WindowsXrayService;

/// The composition root every front end shares: builds the real objects once (process seam,
/// engine and facade, preferences store, state object, clean-up channel and its host side) and
/// hands them out. Destroying it ends the engine; clean up through `exitHost()` first.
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
    [[nodiscard]] WindowsXrayService &engine() const;
    [[nodiscard]] VpnService &vpn() const;
    [[nodiscard]] ExitCleanupHost &exitHost() const { return *m_exitHost; }
    [[nodiscard]] AppCleanupService &cleanup() const { return *m_cleanup; }

private:
    DeploymentSettings m_settings;
    std::unique_ptr<ProcessRunner> m_runner;
    std::unique_ptr<PreferencesStore> m_store;
    std::unique_ptr<AppProvider> m_provider;
    std::unique_ptr<AppCleanupService> m_cleanup;
    std::unique_ptr<PlatformChannelService> m_channel;
    ExitCleanupHost *m_exitHost;
};
