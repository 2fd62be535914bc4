#include "app_cleanup_service.h"

#include "services/windows_xray_service.h"
#include "services/xray/system_proxy.h"
#include "utils/log_categories.h"

AppCleanupService::AppCleanupService(WindowsXrayService &engine)
    : m_engine(engine)
{ }

QCoro::Task<void> AppCleanupService::cleanupOnExit()
{
    qCDebug(lcCleanup).noquote() << QStringLiteral("开始执行应用退出清理...");
    if (m_engine.status() == XrayStatus::connected) {
        qCDebug(lcCleanup).noquote() << QStringLiteral("断开 Windows VPN 连接...");
        co_await m_engine.disconnect();
    }
    qCDebug(lcCleanup).noquote() << QStringLiteral("关闭 Windows 系统代理...");
    co_await _closeSystemProxyWindows();
    qCDebug(lcCleanup).noquote() << QStringLiteral("应用退出清理完成");
}

QCoro::Task<QList<std::pair<QString, bool>>> AppCleanupService::getCleanupStatus()
{
    const bool connected = m_engine.status() == XrayStatus::connected;
    const bool proxy = co_await m_engine.getSystemProxyStatus();
    co_return QList<std::pair<QString, bool>>{
        {QStringLiteral("vpn_connected"), connected}, {QStringLiteral("proxy_enabled"), proxy}};
}

QCoro::Task<void> AppCleanupService::_closeSystemProxyWindows()
{
    // The engine's switch-off, with this service's own line when the tool cannot run.
    co_await m_engine.systemProxy().setEnabled(false, QStringLiteral("关闭系统代理时出错: "));
}

QCoro::Task<void> AppCleanupService::_notifyProxyChange()
{
    co_await m_engine.systemProxy().notifyChange();
}
