#pragma once

#include "models/v2board_models.h"
#include "services/engine_status.h"
#include "services/windows_xray_service.h"

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

/// The facade the application state talks to: forwards to the engine, adds the permission
/// step, and mirrors the engine's status into its own once a second while connected.
class VpnService : public QObject
{
    Q_OBJECT
public:
    /// `engine` (the process's single engine) must outlive the facade.
    explicit VpnService(WindowsXrayService *engine, QObject *parent = nullptr);

    virtual QCoro::Task<void> initialize();
    virtual QCoro::Task<bool> connect(const V2BoardNode &node);
    virtual QCoro::Task<bool> disconnect();
    virtual QCoro::Task<bool> switchNode(const V2BoardNode &node);
    virtual QCoro::Task<int> getLatency(const V2BoardNode &node);

    ~VpnService() override = default;

    [[nodiscard]] bool isConnected() const { return m_isConnected; }
    [[nodiscard]] VpnStatus status() const { return m_status; }
    [[nodiscard]] WindowsXrayService *engine() const { return m_engine; }
    /// Why the last connect or switch failed, or why the connection ended on its own: the
    /// engine's reason, or the facade's own when the engine was never reached.
    [[nodiscard]] QString lastError() const { return lastFailure().text(); }
    /// The same, typed.
    [[nodiscard]] Failure lastFailure() const;

Q_SIGNALS:
    void statusChanged(VpnStatus status);

protected:
    void setConnected(bool connected) { m_isConnected = connected; }
    void setStatus(VpnStatus status);

private:
    [[nodiscard]] static bool _ensurePermission() { return true; }
    void _startXrayStatusMonitoring();
    void _onXrayStatusChanged(XrayStatus status);

    QPointer<WindowsXrayService> m_engine;
    QPointer<WindowsXrayService> _windowsService;
    Failure m_lastFailure; // the facade's own reason; the engine's otherwise
    bool m_isConnected = false;
    VpnStatus m_status = VpnStatus::disconnected;
};
