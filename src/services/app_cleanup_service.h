#pragma once

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <utility>

class WindowsXrayService;

/// What the application does before the process ends: stop the core if connected and switch
/// the system proxy off, whatever else happened.
class AppCleanupService
{
public:
    /// `engine` must outlive the service.
    explicit AppCleanupService(WindowsXrayService &engine);

    /// Never fails outward.
    QCoro::Task<void> cleanupOnExit();
    /// ("vpn_connected", …), ("proxy_enabled", …), in that order.
    QCoro::Task<QList<std::pair<QString, bool>>> getCleanupStatus();

    QCoro::Task<void> _closeSystemProxyWindows();
    QCoro::Task<void> _notifyProxyChange();

private:
    WindowsXrayService &m_engine;
};
