#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <utility>

class WindowsXrayService;

/// What the application does before the process ends: stop the core (cancelling a connect
/// under way) and switch the system proxy off, whatever else happened.
class AppCleanupService : public QObject
{
    Q_OBJECT
public:
    /// A clean-up that outlives `engine` skips what needs it.
    explicit AppCleanupService(WindowsXrayService &engine, QObject *parent = nullptr);

    /// Never fails outward.
    QCoro::Task<void> cleanupOnExit();
    /// ("vpn_connected", …), ("proxy_enabled", …), in that order.
    QCoro::Task<QList<std::pair<QString, bool>>> getCleanupStatus();

    QCoro::Task<void> _closeSystemProxyWindows();
    QCoro::Task<void> _notifyProxyChange();

private:
    QPointer<WindowsXrayService> m_engine;
};
