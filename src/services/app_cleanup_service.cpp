#include "app_cleanup_service.h"

#include "platform/system_proxy.h"
#include "services/windows_xray_service.h"
#include "utils/guard.h"
#include "utils/log_categories.h"

AppCleanupService::AppCleanupService(WindowsXrayService &engine, QObject *parent)
    : QObject(parent)
    , m_engine(&engine)
{ }

QCoro::Task<void> AppCleanupService::cleanupOnExit()
{
    const Guard guard(this);
    QPointer<WindowsXrayService> engine = m_engine;
    qCDebug(lcCleanup).noquote() << QStringLiteral("开始执行应用退出清理...");
    // Not only "connected": a connect under way would switch the proxy on after we are gone,
    // and a failed one leaves its connection file behind.
    if (engine && (engine->status() != XrayStatus::disconnected || engine->isBusy())) {
        qCDebug(lcCleanup).noquote() << QStringLiteral("断开 Windows VPN 连接...");
        co_await engine->disconnect();
        if (!guard)
            co_return;
    }
    qCDebug(lcCleanup).noquote() << QStringLiteral("关闭 Windows 系统代理...");
    co_await _closeSystemProxyWindows();
    if (!guard)
        co_return;
    qCDebug(lcCleanup).noquote() << QStringLiteral("应用退出清理完成");
}

QCoro::Task<QList<std::pair<QString, bool>>> AppCleanupService::getCleanupStatus()
{
    QPointer<WindowsXrayService> engine = m_engine;
    const bool connected = engine && engine->status() == XrayStatus::connected;
    const bool proxy = engine && co_await engine->getSystemProxyStatus();
    co_return QList<std::pair<QString, bool>>{
        {QStringLiteral("vpn_connected"), connected}, {QStringLiteral("proxy_enabled"), proxy}};
}

QCoro::Task<void> AppCleanupService::_closeSystemProxyWindows()
{
    if (!m_engine)
        co_return;
    // The engine's switch-off, with this service's own line when the tool cannot run.
    co_await m_engine->systemProxy().setEnabled(false, QStringLiteral("关闭系统代理时出错: "));
}

QCoro::Task<void> AppCleanupService::_notifyProxyChange()
{
    if (!m_engine)
        co_return;
    co_await m_engine->systemProxy().notifyChange();
}
