#include "vpn_service_factory.h"

#include "services/vpn_service.h"
#include "services/windows_xray_service.h"
#include "utils/log_categories.h"

namespace {

WindowsXrayService *g_engine = nullptr;
VpnService *g_instance = nullptr;

} // namespace

void VpnServiceFactory::install(const DeploymentSettings &settings, ProcessRunner &runner)
{
    if (g_engine)
        return;
    g_engine = new WindowsXrayService(settings, runner);
    g_instance = _createVpnService();
}

VpnService *VpnServiceFactory::_createVpnService()
{
    qCDebug(lcVpn).noquote() << QStringLiteral("创建Windows Xray VPN服务");
    return new VpnService(g_engine);
}

VpnService *VpnServiceFactory::instance()
{
    return g_instance;
}

WindowsXrayService *VpnServiceFactory::engine()
{
    return g_engine;
}

void VpnServiceFactory::reset()
{
    delete g_instance;
    g_instance = nullptr;
    delete g_engine;
    g_engine = nullptr;
}
