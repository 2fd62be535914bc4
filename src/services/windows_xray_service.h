#pragma once

#include "config/deployment_settings.h"
#include "models/failure.h"
#include "models/v2board_models.h"
#include "platform/engine_platform.h"
#include "services/engine_status.h"
#include "services/xray/xray_config_builder.h"
#include "services/xray/xray_paths.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class ProcessRunner;
class QProcess;
class QTimer;

/// The VPN engine: writes the node's Xray document, runs the core as a child process with its
/// local inbound on 127.0.0.1:10808, points the system proxy at it, watches it every 2 seconds
/// and stops it again; measures node latency through short-lived test cores. Operations never
/// throw; they answer false, nothing or 9999 and log why. What differs between Windows and
/// Linux (core location, stopping cores, system proxy) sits behind the platform set it owns.
class WindowsXrayService : public QObject
{
    Q_OBJECT
public:
    static constexpr quint16 kLocalPort = 10808;
    static constexpr int kLatencyUnreachable = 9999;
    /// How long a started core gets to open its inbound before the system proxy points at it.
    static constexpr std::chrono::milliseconds kCoreStartWait{2000};

    /// `runner` runs every outside tool; it must outlive the service. `platform` picks the
    /// platform set (`makeEnginePlatform`); the default is the one the program was built for.
    WindowsXrayService(DeploymentSettings settings, ProcessRunner &runner,
        HostPlatform platform = currentHostPlatform(), QObject *parent = nullptr);
    ~WindowsXrayService() override;

    [[nodiscard]] XrayStatus status() const { return m_status; }
    [[nodiscard]] QString _configPath() const { return m_configPath; }
    [[nodiscard]] SystemProxy &systemProxy() const { return *m_platform.proxy; }
    [[nodiscard]] const XrayPaths &paths() const { return m_paths; }
    [[nodiscard]] const XrayConfigBuilder &builder() const { return m_builder; }
    /// Process id of the running core, 0 when none.
    [[nodiscard]] qint64 corePid() const;
    /// Why the last connect or switch failed, or why the connection ended on its own (a core
    /// that exited, with its last error output line); empty after a success or a disconnect.
    [[nodiscard]] QString lastError() const { return m_lastFailure.text(); }
    [[nodiscard]] const Failure &lastFailure() const { return m_lastFailure; }
    /// Whether a connect, a switch or the clean-up after a dead core is under way (a disconnect
    /// cancels it and waits for it).
    [[nodiscard]] bool isBusy() const { return m_busy > 0; }
    /// Advanced by every disconnect: an operation that sees it change was cancelled.
    [[nodiscard]] quint64 disconnectGeneration() const { return m_cancelGeneration; }
    /// Test seam: the start wait (kCoreStartWait unless set).
    void setCoreStartWait(std::chrono::milliseconds wait) { m_coreStartWait = wait; }

    QCoro::Task<void> initialize();
    QCoro::Task<bool> connect(const V2BoardNode &node);
    /// Cancels a connect or switch under way (waiting a bounded time for it to let go), then
    /// stops the core, switches the system proxy off and removes the connection file.
    QCoro::Task<bool> disconnect();
    QCoro::Task<bool> switchNode(const V2BoardNode &node);
    QCoro::Task<bool> probeConnected();
    QCoro::Task<int> getLatency(const V2BoardNode &node);
    QCoro::Task<bool> getSystemProxyStatus();
    /// Switches the system proxy off when it still points at our inbound while nothing listens
    /// there: what a crash or power loss of an earlier run leaves behind. Answers whether it did.
    QCoro::Task<bool> repairOrphanedSystemProxy();

    /// The core to run: the first candidate that exists (see `_coreCandidates`).
    [[nodiscard]] QString _xrayPath() const;
    /// Label "override" (the configured path), "bundle", "devPath" or "system".
    using CoreCandidate = CoreLocation::Candidate;
    [[nodiscard]] QList<CoreCandidate> _coreCandidates() const;

    QCoro::Task<void> _setSystemProxy(bool enable);
    QCoro::Task<void> _notifyProxyChange();
    QCoro::Task<int> _testConnectivityReal(const V2BoardNode &node);
    QCoro::Task<int> _probeViaHttpProxy(int port);
    [[nodiscard]] static int _getFreePort(const QSet<int> &exclude = {});
    QCoro::Task<void> _cleanupConfig();

Q_SIGNALS:
    void statusChanged(XrayStatus status);

private:
    // Shared by the core process, the latency test and the disconnect's wait for operations.
    static constexpr std::chrono::milliseconds kWaitSlice{20};
    static constexpr std::chrono::milliseconds kProcessStartTimeout{5000};
    static constexpr std::chrono::milliseconds kProcessStopTimeout{3000};

    class BusyScope;
    void setStatus(XrayStatus status);
    void setLastError(const Failure &failure);
    [[nodiscard]] bool cancelledSince(quint64 generation) const
    {
        return m_cancelGeneration != generation;
    }
    /// Starts the core with the connection file; an error text when it could not. A core that
    /// ends during the start wait fails the start; a disconnect cuts the wait short.
    QCoro::Task<std::optional<Failure>> _startXrayProcess(quint64 generation);
    QCoro::Task<void> _stopXrayProcess();
    QCoro::Task<void> _endEveryCore();
    void _startStatusMonitoring();
    void _stopStatusMonitoring();
    QCoro::Task<void> _checkConnectionStatus();
    void onCoreExited(QProcess *process);
    /// A core that ended on its own: the system proxy must not point at its dead port.
    QCoro::Task<void> _onCoreDied(quint64 epoch);
    [[nodiscard]] bool writeConnectionFile(const OrderedJson &document, QString *error);
    [[nodiscard]] static QCoro::Task<bool> canConnectLocally(quint16 port, QString *error);

    DeploymentSettings m_settings;
    XrayPaths m_paths;
    XrayConfigBuilder m_builder;
    EnginePlatform m_platform;
    QPointer<QProcess> m_process;
    QTimer *m_statusTimer = nullptr;
    XrayStatus m_status = XrayStatus::disconnected;
    QString m_configPath;
    Failure m_lastFailure;
    std::chrono::milliseconds m_coreStartWait = kCoreStartWait;
    int m_busy = 0; // connects, switches and dead-core clean-ups under way
    quint64 m_cancelGeneration = 0; // advanced by every disconnect
    quint64 m_epoch = 0; // advanced by every connect, switch and disconnect
};
