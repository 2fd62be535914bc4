/*
 * Drives the Xray core through connect, node switch and disconnect, keeping the system proxy and
 * the reported status in step with it. A connect writes the config file, starts the core, switches
 * the system proxy on and then has a timer poll the local port; a disconnect undoes this in the
 * order core, proxy, file. The operations are coroutines that can interleave while they wait, so
 * they share three counters: m_busy for work under way, m_cancelGeneration for disconnects and
 * m_epoch for newer operations. After a wait, Guard tells whether the service still exists before
 * its members are used again.
 */
#include "windows_xray_service.h"

#include "platform/process_runner.h"
#include "utils/guard.h"
#include "utils/log_categories.h"
#include "utils/tcp_probe.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <qcoro/qcorotimer.h>

#include <chrono>

using namespace std::chrono_literals;

namespace {

constexpr auto kSettleTimeout = 5s;
constexpr auto kLocalConnectTimeout = 3s;
constexpr int kStatusPeriodMs = 2000;

} // namespace

// Members initialise in declaration order, so m_settings and m_paths must stay declared ahead of
// m_builder and m_platform, which read them here. The builder takes m_settings because the
// parameter has already been moved from.
WindowsXrayService::WindowsXrayService(
    DeploymentSettings settings, ProcessRunner &runner, HostPlatform platform, QObject *parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_builder(m_settings)
    , m_platform(makeEnginePlatform(runner, m_paths._resolveConfigDir(), platform))
{ }

WindowsXrayService::~WindowsXrayService()
{
    _stopStatusMonitoring();
    if (m_process) {
        // Last resort: the owner should have disconnected; never leave a core orphaned.
        QObject::disconnect(m_process, nullptr, this, nullptr);
        // The signals are cut first because killing the core emits finished, which would run
        // onCoreExited() on a half-destroyed service. The wait below blocks the thread for up to
        // three seconds.
        m_process->kill();
        m_process->waitForFinished(3000);
        // The id comes from the property stored at start, since processId() is 0 once the process
        // has ended.
        m_platform.registry->remove(m_process->property("corePid").toLongLong());
    }
}

void WindowsXrayService::setStatus(XrayStatus status)
{
    if (m_status == status)
        return;
    m_status = status;
    Q_EMIT statusChanged(status);
}

void WindowsXrayService::setLastError(const Failure &failure)
{
    m_lastFailure = failure;
}

// Counts an operation under way for as long as its frame lives; a no-op once the service is gone.
class WindowsXrayService::BusyScope
{
public:
    explicit BusyScope(WindowsXrayService *service)
        : m_service(service)
    {
        ++m_service->m_busy;
    }
    ~BusyScope()
    {
        // The pointer is null when the service was destroyed while the coroutine holding this
        // scope was suspended.
        if (m_service)
            --m_service->m_busy;
    }
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;

private:
    QPointer<WindowsXrayService> m_service;
};

qint64 WindowsXrayService::corePid() const
{
    return m_process && m_process->state() != QProcess::NotRunning ? m_process->processId() : 0;
}

QCoro::Task<void> WindowsXrayService::initialize()
{
    const auto config = m_paths._resolveConfigDir();
    const auto logs = m_paths._resolveLogDir();
    if (QFileInfo(config).isDir() && QFileInfo(logs).isDir())
        qCDebug(lcXray).noquote() << QStringLiteral("Windows Xray服务初始化完成");
    else
        qCDebug(lcXray).noquote() << QStringLiteral("Windows Xray服务初始化失败: ")
                + QStringLiteral("无法创建目录");
    co_return;
}

bool WindowsXrayService::writeConnectionFile(const OrderedJson &document, QString *error)
{
    m_configPath = QDir(m_paths._resolveConfigDir()).filePath(QStringLiteral("xray_config.json"));
    return XrayPaths::writeDocument(m_configPath, document, error);
}

// onCoreExited() passes the epoch current at the exit. If that was 4 and m_epoch reads 5 after the
// clean-up, the proxy is left alone, because switching it off would cut the newer connection.
QCoro::Task<void> WindowsXrayService::_onCoreDied(quint64 epoch)
{
    const Guard guard(this);
    BusyScope busy(this); // a clean-up arriving now waits for the switch-off
    _stopStatusMonitoring();
    co_await _cleanupConfig();
    if (!guard || m_epoch != epoch)
        co_return; // a connect, switch or disconnect begun meanwhile owns the proxy now
    co_await _setSystemProxy(false);
}

void WindowsXrayService::_startStatusMonitoring()
{
    _stopStatusMonitoring();
    m_statusTimer = new QTimer(this);
    m_statusTimer->setInterval(kStatusPeriodMs);
    QObject::connect(m_statusTimer, &QTimer::timeout, this, [this] { _checkConnectionStatus(); });
    m_statusTimer->start();
}

void WindowsXrayService::_stopStatusMonitoring()
{
    if (m_statusTimer) {
        m_statusTimer->stop();
        // Deferred deletion allows a call from inside the timer's own timeout signal; clearing the
        // pointer makes a second call do nothing.
        m_statusTimer->deleteLater();
        m_statusTimer = nullptr;
    }
}

// Shows that something accepts TCP on the loopback port, not that traffic gets through the node.
// Being static, it needs no live service while it waits.
QCoro::Task<bool> WindowsXrayService::canConnectLocally(quint16 port, QString *error)
{
    return tcpConnects(QHostAddress(QHostAddress::LocalHost), port, kLocalConnectTimeout, error);
}

// An unreachable port only demotes a connected status. While connecting it changes nothing, so a
// slow core is not reported as disconnected; the first successful check moves the status to
// connected.
QCoro::Task<void> WindowsXrayService::_checkConnectionStatus()
{
    const Guard guard(this);
    QString error;
    const bool reachable = co_await canConnectLocally(kLocalPort, &error);
    if (!guard)
        co_return;
    if (reachable) {
        if (m_status != XrayStatus::connected) {
            qCDebug(lcXray).noquote() << QStringLiteral("Xray代理连接成功");
            setStatus(XrayStatus::connected);
        }
    } else if (m_status == XrayStatus::connected) {
        qCDebug(lcXray).noquote() << QStringLiteral("Xray代理连接失败: ") + error;
        setStatus(XrayStatus::disconnected);
    }
}

QCoro::Task<bool> WindowsXrayService::probeConnected()
{
    const Guard guard(this);
    const bool reachable = co_await canConnectLocally(kLocalPort, nullptr);
    if (guard)
        setStatus(reachable ? XrayStatus::connected : XrayStatus::disconnected);
    co_return reachable;
}

// True means the core outlived its start wait and the proxy switch-on has run. The status is
// normally still connecting at that point; the first successful poll, about two seconds later,
// turns it to connected.
QCoro::Task<bool> WindowsXrayService::connect(const V2BoardNode &node)
{
    const Guard guard(this);
    if (node.url.isEmpty()) {
        qCDebug(lcXray).noquote() << QStringLiteral("节点缺少原始分享链接，无法生成配置");
        setLastError(Failure(Failure::Kind::NodeHasNoLink));
        co_return false;
    }
    BusyScope busy(this);
    ++m_epoch;
    // Captured before the first wait. If it is 3 here and a disconnect raises the counter to 4,
    // cancelledSince(3) becomes true and this connect backs out.
    const auto generation = m_cancelGeneration;
    setLastError({});
    setStatus(XrayStatus::connecting);
    const auto document = m_builder._generateXrayConfig(node);
    if (!document) {
        setLastError(Failure(Failure::Kind::NodeConfig));
        setStatus(XrayStatus::error);
        co_return false;
    }
    QString error;
    if (!writeConnectionFile(*document, &error)) {
        qCDebug(lcXray).noquote() << QStringLiteral("Xray连接失败: ") + error;
        setLastError(Failure(Failure::Kind::ConfigWrite, m_configPath));
        setStatus(XrayStatus::error);
        co_return false;
    }
    if (const auto failure = co_await _startXrayProcess(generation)) {
        // A cancelled start writes no error or status, since the disconnect that caused it sets
        // both.
        if (guard && !cancelledSince(generation)) {
            qCDebug(lcXray).noquote() << QStringLiteral("Xray连接失败: ") + failure->text();
            setLastError(*failure);
            setStatus(XrayStatus::error);
        }
        co_return false;
    }
    if (!guard)
        co_return false;
    co_await _setSystemProxy(true);
    if (!guard)
        co_return false;
    // A disconnect that came during the switch-on waited for it and switches it off again.
    if (cancelledSince(generation))
        co_return false;
    _startStatusMonitoring();
    co_return true;
}

QCoro::Task<bool> WindowsXrayService::disconnect()
{
    const Guard guard(this);
    ++m_cancelGeneration;
    ++m_epoch;
    // Set before the core is stopped: onCoreExited() sees disconnecting and returns without
    // recording a failure or starting its own clean-up.
    setStatus(XrayStatus::disconnecting);
    _stopStatusMonitoring();
    // Let a connect or switch under way notice the cancellation first, so that its proxy
    // switch-on never lands after ours.
    const QDeadlineTimer settle(kSettleTimeout);
    // Polls every 20 ms for at most five seconds, with the event loop running in between so that
    // the other coroutine can resume and drop its count.
    while (m_busy > 0 && !settle.hasExpired()) {
        co_await QCoro::sleepFor(kWaitSlice);
        if (!guard)
            co_return false;
    }
    if (m_busy > 0)
        qCDebug(lcXray).noquote() << QStringLiteral("等待连接操作结束超时");
    co_await _stopXrayProcess();
    if (!guard)
        co_return false;
    co_await _setSystemProxy(false);
    if (!guard)
        co_return false;
    // With no file of our own, the one a run before this one left behind, for its core.
    if (m_configPath.isEmpty())
        m_configPath
            = QDir(m_paths._resolveConfigDir()).filePath(QStringLiteral("xray_config.json"));
    co_await _cleanupConfig();
    if (!guard)
        co_return false;
    setLastError({});
    setStatus(XrayStatus::disconnected);
    co_return true;
}

QCoro::Task<bool> WindowsXrayService::switchNode(const V2BoardNode &node)
{
    const Guard guard(this);
    if (node.url.isEmpty()) {
        qCDebug(lcXray).noquote() << QStringLiteral("切换节点失败：节点URL为空");
        setLastError(Failure(Failure::Kind::SwitchWithoutAddress));
        co_return false;
    }
    // Built before the epoch, the busy count or the file is touched, so a node that cannot be
    // converted leaves a running connection as it was.
    const auto document = m_builder._generateXrayConfig(node);
    if (!document) {
        setLastError(Failure(Failure::Kind::NodeConfig));
        co_return false;
    }
    BusyScope busy(this);
    ++m_epoch;
    const auto generation = m_cancelGeneration;
    setLastError({});
    QString error;
    if (!writeConnectionFile(*document, &error)) {
        qCDebug(lcXray).noquote() << QStringLiteral("切换节点失败: ") + error;
        setLastError(Failure(Failure::Kind::ConfigWrite, m_configPath));
        setStatus(XrayStatus::error);
        co_return false;
    }
    if (m_process) {
        // Polling stops first, or a tick in the gap between the two cores could report
        // disconnected.
        _stopStatusMonitoring();
        co_await _stopXrayProcess();
        if (!guard || cancelledSince(generation))
            co_return false;
    }
    if (const auto failure = co_await _startXrayProcess(generation)) {
        if (guard && !cancelledSince(generation)) {
            qCDebug(lcXray).noquote() << QStringLiteral("切换节点失败: ") + failure->text();
            setLastError(*failure);
            setStatus(XrayStatus::error);
        }
        co_return false;
    }
    // The system proxy is not touched by a switch: it names the local inbound, whose port does not
    // depend on the node.
    if (!guard || cancelledSince(generation))
        co_return false;
    _startStatusMonitoring();
    co_return true;
}

QCoro::Task<void> WindowsXrayService::_cleanupConfig()
{
    if (m_configPath.isEmpty())
        co_return;
    QFile file(m_configPath);
    // A file that is already gone counts as removed. When removal fails the path is kept, so a
    // later call can try again.
    if (file.exists() && !file.remove()) {
        qCDebug(lcXray).noquote() << QStringLiteral("清理配置文件失败: ") + file.errorString();
        co_return;
    }
    m_configPath.clear();
}

QCoro::Task<void> WindowsXrayService::_setSystemProxy(bool enable)
{
    co_await m_platform.proxy->setEnabled(enable);
}

QCoro::Task<void> WindowsXrayService::_notifyProxyChange()
{
    co_await m_platform.proxy->notifyChange();
}

QCoro::Task<bool> WindowsXrayService::getSystemProxyStatus()
{
    co_return co_await m_platform.proxy->isEnabled();
}

// Leaves the proxy alone if the local port answers or if the setting points elsewhere, so a proxy
// configured for something else survives.
QCoro::Task<bool> WindowsXrayService::repairOrphanedSystemProxy()
{
    const Guard guard(this);
    if (co_await canConnectLocally(kLocalPort, nullptr) || !guard)
        co_return false;
    if (!co_await m_platform.proxy->pointsAtLocalInbound() || !guard)
        co_return false;
    qCDebug(lcProxy).noquote() << QStringLiteral("系统代理指向未运行的本地代理 ")
            + QString::fromLatin1(SystemProxy::kAddress) + QStringLiteral("，正在关闭");
    co_await m_platform.proxy->setEnabled(false);
    co_return true;
}
