/*
 * Builds the application's object graph in dependency order and wires it together by references
 * and raw pointers. The process runner comes first, then the engine and VPN factory on top of it,
 * then storage and panel clients, which are handed to the provider. The clean-up channel comes
 * last, joined to its answering and calling sides.
 */
#include "app_context.h"

#include "platform/autostart.h"
#include "platform/keychain_vault.h"
#include "platform/process_runner.h"
#include "providers/app_provider.h"
#include "services/app_cleanup_service.h"
#include "services/exit_cleanup_host.h"
#include "services/method_channel.h"
#include "services/platform_channel_service.h"
#include "services/v2board_service.h"
#include "services/vpn_service.h"
#include "services/vpn_service_factory.h"
#include "services/windows_xray_service.h"
#include "utils/preferences_store.h"

// The initializers use members set before them, so they rely on the declaration order in the
// class: m_engine needs m_runner, and m_vpnFactory needs m_engine.
AppContext::AppContext(Options options, QObject *parent)
    : QObject(parent)
    , m_settings(std::move(options.settings))
    , m_runner(std::make_unique<SystemProcessRunner>())
    , m_autostart(makeAutostart(*m_runner))
    , m_engine(std::make_unique<WindowsXrayService>(m_settings, *m_runner))
    , m_vpnFactory(std::make_unique<VpnServiceFactory>(*m_engine))
{
    auto preferencesPath = options.preferencesPath;
    if (preferencesPath.isEmpty())
        preferencesPath = qEnvironmentVariable("VELMORA_PREFERENCES_FILE");
    m_store = preferencesPath.isEmpty() ? std::make_unique<IniPreferencesStore>()
                                        : std::make_unique<IniPreferencesStore>(preferencesPath);
    // With "preferences" the vault stays null, and the provider receives that null pointer.
    if (m_settings.credentialStore != u"preferences")
        m_vault = makeKeychainVault();
    m_panelClient = std::make_unique<V2BoardService>(m_settings);
    m_resetClient = std::make_unique<V2BoardService>(m_settings);
    AppProvider::Dependencies deps;
    // Copies the member, because options.settings has already been moved from.
    deps.settings = m_settings;
    deps.store = m_store.get();
    deps.vault = m_vault.get();
    deps.panelClient = m_panelClient.get();
    deps.resetClient = m_resetClient.get();
    deps.vpnService = &m_vpnFactory->instance();
    deps.autoConnectDelayMs = options.autoConnectDelayMs;
    m_provider = std::make_unique<AppProvider>(std::move(deps));
    m_cleanup = std::make_unique<AppCleanupService>(*m_engine);
    m_cleanupChannel = std::make_unique<MethodChannel>(
        QString::fromLatin1(PlatformChannelService::kChannelName));
    // Both sides must be given the same channel object, or calls from the host would not reach the
    // handler.
    m_channel = std::make_unique<PlatformChannelService>(*m_cleanupChannel, *m_cleanup);
    m_exitHost = std::make_unique<ExitCleanupHost>(*m_cleanupChannel);
}

// Out of line, where every member type is complete; members go in reverse order of building.
AppContext::~AppContext() = default;

QCoro::Task<void> AppContext::registerCleanupChannel()
{
    co_await m_channel->initialize();
}

// Returns the facade from the same factory call that supplied the provider's vpnService.
VpnService &AppContext::vpn() const
{
    return m_vpnFactory->instance();
}
