#pragma once

// Shared set-up of the window tests: a private folder for the engine and the stand-in tools, a
// facade that never starts a core, and a state object on a temporary store against a panel.

#include "isolated_environment.h"
#include "panel/test_panel.h"
#include "providers/app_provider.h"
#include "services/vpn_service.h"
#include "utils/preferences_store.h"

#include <QCoreApplication>
#include <QHash>
#include <QTemporaryDir>

#include <memory>

inline const QString kDemoEmail = QStringLiteral("demo@velmora.test");
inline const QString kDemoPassword = QStringLiteral("demo123456");

/// A facade that is never connected and never starts anything.
class IdleVpnService : public VpnService
{
public:
    IdleVpnService()
        : VpnService(nullptr)
    { }
    QCoro::Task<void> initialize() override { co_return; }
    QCoro::Task<bool> connect(const V2BoardNode &) override { co_return false; }
    QCoro::Task<bool> disconnect() override { co_return true; }
    QCoro::Task<bool> switchNode(const V2BoardNode &) override { co_return false; }
    QCoro::Task<int> getLatency(const V2BoardNode &) override { co_return 9999; }
};

/// A state object against a test panel with a name resolver the test controls.
struct ProviderFixture
{
    QTemporaryDir dir;
    TestPanel panel;
    std::unique_ptr<IniPreferencesStore> store;
    IdleVpnService vpn;
    std::unique_ptr<AppProvider> provider;
    /// Host name → whether it resolves; names not listed resolve.
    QHash<QString, bool> resolves;

    bool start()
    {
        isolateEnvironment(dir);
        if (!panel.loadDemoSeed() || !panel.listen())
            return false;
        store = std::make_unique<IniPreferencesStore>(dir.filePath(QStringLiteral("prefs.ini")));
        AppProvider::Dependencies deps;
        deps.settings = DeploymentSettings::defaults();
        deps.settings.panelHost = panel.panelHost();
        deps.store = store.get();
        deps.vpnService = &vpn;
        deps.autoConnectDelayMs = 0;
        deps.resolver = [this](QString host) -> QCoro::Task<HostLookup> {
            HostLookup lookup;
            if (resolves.value(host, true))
                lookup.addresses.append(QHostAddress::LocalHost);
            else
                lookup.failure = HostLookup::Failure::Socket;
            co_return lookup;
        };
        provider = std::make_unique<AppProvider>(deps);
        return true;
    }

    // A sign-in still loading when the test ends goes with the state object; its suspended
    // requests resume from the event loop to end, so the loop runs once more before the test
    // moves on or the process exits (else their frames are left behind).
    ~ProviderFixture()
    {
        provider.reset();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    ProviderFixture() = default;
    ProviderFixture(const ProviderFixture &) = delete;
    ProviderFixture &operator=(const ProviderFixture &) = delete;
};
