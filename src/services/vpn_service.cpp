/*
 * Passes connection commands to the engine and keeps a status and a connected flag of its own
 * beside it. initialize has to run first: it sets the engine pointer that the other commands test,
 * and without it they report failure or an unreachable node. After a successful connect, a timer
 * polls the engine and feeds changes through _onXrayStatusChanged into setStatus. Coroutines that
 * use members after a wait check their guard first, since the facade may be gone by then.
 */
#include "vpn_service.h"

#include "utils/guard.h"
#include "utils/log_categories.h"

#include <QTimer>

namespace {

// An engine error is shown as disconnected; the reason has to be read from lastFailure.
VpnStatus mirrored(XrayStatus status)
{
    switch (status) {
    case XrayStatus::connecting:
        return VpnStatus::connecting;
    case XrayStatus::connected:
        return VpnStatus::connected;
    case XrayStatus::disconnecting:
        return VpnStatus::disconnecting;
    case XrayStatus::disconnected:
    case XrayStatus::error:
        break;
    }
    return VpnStatus::disconnected;
}

} // namespace

VpnService::VpnService(WindowsXrayService *engine, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
{ }

void VpnService::setStatus(VpnStatus status)
{
    if (m_status == status)
        return;
    // Stored before the signal goes out, so a slot that calls status() sees the new value, and one
    // that sets the same status again ends at the check above.
    m_status = status;
    Q_EMIT statusChanged(status);
}

Failure VpnService::lastFailure() const
{
    // The facade's own reason hides the engine's, which is why connect clears it at the start of
    // every attempt.
    if (m_lastFailure.failed() || !_windowsService)
        return m_lastFailure;
    return _windowsService->lastFailure();
}

QCoro::Task<void> VpnService::initialize()
{
    const Guard guard(this);
    QPointer<WindowsXrayService> engine = m_engine;
    // Set before the first wait, so a command that arrives while the engine is still starting
    // already reaches it.
    _windowsService = engine;
    if (!engine) {
        qCDebug(lcVpn).noquote() << QStringLiteral("VPN服务初始化失败: ")
                + QStringLiteral("没有引擎");
        co_return;
    }
    co_await engine->initialize();
    if (!guard || !_windowsService)
        co_return;
    qCDebug(lcVpn).noquote() << QStringLiteral("Windows Xray服务初始化完成");
    const bool running = co_await engine->probeConnected();
    if (!guard || !_windowsService)
        co_return;
    // The engine may already be running a connection at this point, so the probed state is taken
    // over instead of assuming disconnected.
    m_isConnected = running;
    setStatus(running ? VpnStatus::connected : VpnStatus::disconnected);
    // A crash or power loss of an earlier run can leave the proxy pointing at nothing.
    if (!running)
        co_await engine->repairOrphanedSystemProxy();
}

QCoro::Task<bool> VpnService::connect(const V2BoardNode &node)
{
    const Guard guard(this);
    m_lastFailure = {};
    if (node.url.isEmpty()) {
        qCDebug(lcVpn).noquote() << QStringLiteral("节点缺少原始分享链接，无法生成配置");
        m_lastFailure = Failure(Failure::Kind::NodeHasNoLink);
        co_return false;
    }
    if (!_ensurePermission())
        co_return false;
    if (!_windowsService) {
        m_lastFailure = Failure(Failure::Kind::NotReady);
        qCDebug(lcVpn).noquote() << QStringLiteral("连接失败: ") + QStringLiteral("服务未初始化");
        setStatus(VpnStatus::disconnected);
        m_isConnected = false;
        co_return false;
    }
    const bool ok = co_await _windowsService->connect(node);
    // The timer becomes a child of the facade, so it may only be made while the facade exists. The
    // status is not set here; the first tick, about a second later, picks it up from the engine.
    if (guard && ok)
        _startXrayStatusMonitoring();
    co_return ok;
}

QCoro::Task<bool> VpnService::disconnect()
{
    const Guard guard(this);
    setStatus(VpnStatus::disconnecting);
    if (!_windowsService) {
        qCDebug(lcVpn).noquote() << QStringLiteral("断开连接失败: ")
                + QStringLiteral("服务未初始化");
        setStatus(VpnStatus::disconnected);
        co_return false;
    }
    const bool ok = co_await _windowsService->disconnect();
    if (!guard)
        co_return ok;
    // The facade ends as disconnected whatever the engine answered; `ok` only tells the caller how
    // it went.
    m_isConnected = false;
    setStatus(VpnStatus::disconnected);
    co_return ok;
}

QCoro::Task<bool> VpnService::switchNode(const V2BoardNode &node)
{
    const Guard guard(this);
    if (!_windowsService) {
        qCDebug(lcVpn).noquote() << QStringLiteral("切换节点失败: ")
                + QStringLiteral("服务未初始化");
        co_return false;
    }
    // Read before the switch so that a disconnect during the wait shows up as a different number:
    // 4 here and 5 afterwards means the fallback below must not reconnect.
    const auto generation = _windowsService->disconnectGeneration();
    if (co_await _windowsService->switchNode(node))
        co_return true;
    // A disconnect (the exit clean-up, say) cancelled the switch: connecting again would undo it.
    if (!guard || !_windowsService || _windowsService->disconnectGeneration() != generation)
        co_return false;
    // The fallback for a failed switch is a full disconnect and connect. The result of the
    // disconnect is ignored; the caller gets that of connect.
    co_await disconnect();
    if (!guard)
        co_return false;
    co_return co_await connect(node);
}

QCoro::Task<int> VpnService::getLatency(const V2BoardNode &node)
{
    if (!_windowsService)
        co_return WindowsXrayService::kLatencyUnreachable;
    co_return co_await _windowsService->getLatency(node);
}

void VpnService::_startXrayStatusMonitoring()
{
    // Not stored: each mirror stops itself at the first tick that sees the engine down.
    auto *timer = new QTimer(this);
    timer->setInterval(1000);
    QObject::connect(timer, &QTimer::timeout, this, [this, timer] {
        if (!_windowsService) {
            timer->deleteLater();
            return;
        }
        const auto engineStatus = _windowsService->status();
        // Mapped values are compared, so an engine error while the facade already shows
        // disconnected is no change.
        if (mirrored(engineStatus) != m_status)
            _onXrayStatusChanged(engineStatus);
        // Tested after the copy above, so the final state is passed on before the timer stops.
        // Connecting and disconnecting keep it ticking.
        if (engineStatus == XrayStatus::disconnected || engineStatus == XrayStatus::error) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

void VpnService::_onXrayStatusChanged(XrayStatus status)
{
    const auto next = mirrored(status);
    // The flag keeps its last value during connecting and disconnecting, so isConnected() can
    // still be true while the status says disconnecting.
    if (status == XrayStatus::connected)
        m_isConnected = true;
    else if (status == XrayStatus::disconnected || status == XrayStatus::error)
        m_isConnected = false;
    setStatus(next);
    qCDebug(lcVpn).noquote() << QStringLiteral("Xray状态: ") + statusText(status)
            + QStringLiteral(" -> ") + statusText(next);
}
