#include "app_context.h"

#include "platform/process_runner.h"
#include "providers/app_provider.h"
#include "services/app_cleanup_service.h"
#include "services/exit_cleanup_host.h"
#include "services/platform_channel_service.h"
#include "services/vpn_service.h"
#include "services/vpn_service_factory.h"
#include "utils/preferences_store.h"

AppContext::AppContext(Options options, QObject *parent)
    : QObject(parent)
    , m_settings(std::move(options.settings))
    , m_runner(std::make_unique<SystemProcessRunner>())
{
    VpnServiceFactory::install(m_settings, *m_runner);
    auto preferencesPath = options.preferencesPath;
    if (preferencesPath.isEmpty())
        preferencesPath = qEnvironmentVariable("VELMORA_PREFERENCES_FILE");
    m_store = preferencesPath.isEmpty() ? std::make_unique<IniPreferencesStore>()
                                        : std::make_unique<IniPreferencesStore>(preferencesPath);
    AppProvider::Dependencies deps;
    deps.settings = m_settings;
    deps.store = m_store.get();
    deps.vpnService = VpnServiceFactory::instance();
    deps.autoConnectDelayMs = options.autoConnectDelayMs;
    m_provider = std::make_unique<AppProvider>(std::move(deps));
    m_cleanup = std::make_unique<AppCleanupService>(*VpnServiceFactory::engine());
    m_channel = std::make_unique<PlatformChannelService>(*m_cleanup);
    m_exitHost = new ExitCleanupHost(this);
}

AppContext::~AppContext()
{
    delete m_exitHost;
    m_channel.reset();
    m_cleanup.reset();
    m_provider.reset();
    VpnServiceFactory::reset();
}

QCoro::Task<void> AppContext::registerCleanupChannel()
{
    co_await m_channel->initialize();
}

WindowsXrayService &AppContext::engine() const
{
    return *VpnServiceFactory::engine();
}

VpnService &AppContext::vpn() const
{
    return *VpnServiceFactory::instance();
}
