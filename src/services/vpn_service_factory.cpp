/*
 * Creates the VpnService on the first call of instance() and returns that same object afterwards;
 * the factory owns it, and the engine passed in by reference has to outlive both.
 */
#include "vpn_service_factory.h"

#include "services/vpn_service.h"
#include "services/windows_xray_service.h"
#include "utils/log_categories.h"

VpnServiceFactory::VpnServiceFactory(WindowsXrayService &engine)
    : m_engine(engine)
{ }

// Out of line: VpnService is complete here.
VpnServiceFactory::~VpnServiceFactory() = default;

VpnService &VpnServiceFactory::instance()
{
    if (!m_instance)
        m_instance = _createVpnService();
    return *m_instance;
}

std::unique_ptr<VpnService> VpnServiceFactory::_createVpnService()
{
    qCDebug(lcVpn).noquote() << QStringLiteral("创建Windows Xray VPN服务");
    return std::make_unique<VpnService>(&m_engine);
}
