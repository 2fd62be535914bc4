#pragma once

#include "models/v2board_models.h"
#include "services/windows_xray_service.h"

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

enum class VpnStatus { disconnected, connecting, connected, disconnecting };
/// "VpnStatus." followed by the value's name.
[[nodiscard]] QString statusText(VpnStatus status);

/// The facade the application state talks to: forwards to the engine, adds the permission
/// step, and mirrors the engine's status into its own once a second while connected.
class VpnService : public QObject
{
    Q_OBJECT
public:
    explicit VpnService(QObject *parent = nullptr);

    /// `engine` must outlive the facade.
    QCoro::Task<void> initialize(WindowsXrayService *engine);
    QCoro::Task<bool> connect(const V2BoardNode &node);
    QCoro::Task<bool> disconnect();
    QCoro::Task<bool> switchNode(const V2BoardNode &node);
    QCoro::Task<int> getLatency(const V2BoardNode &node);

    [[nodiscard]] bool isConnected() const { return m_isConnected; }
    [[nodiscard]] VpnStatus status() const { return m_status; }
    [[nodiscard]] WindowsXrayService *engine() const { return _windowsService; }

Q_SIGNALS:
    void statusChanged(VpnStatus status);

private:
    [[nodiscard]] static bool _ensurePermission() { return true; }
    void _startXrayStatusMonitoring();
    void _onXrayStatusChanged(XrayStatus status);
    void setStatus(VpnStatus status);

    QPointer<WindowsXrayService> _windowsService;
    bool m_isConnected = false;
    VpnStatus m_status = VpnStatus::disconnected;
};
