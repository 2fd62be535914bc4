#include "windows_xray_service.h"

#include "platform/process_runner.h"
#include "platform/process_wait.h"
#include "services/xray/core_registry.h"
#include "services/xray/system_proxy.h"
#include "utils/log_categories.h"
#include "utils/tcp_probe.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <qcoro/qcoroabstractsocket.h>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>

using namespace std::chrono_literals;

namespace {

constexpr auto kWaitSlice = 20ms;
constexpr auto kSettleTimeout = 5s;
constexpr auto kCancelled = "连接已取消";
constexpr auto kTestCoreStartWait = 500ms;
constexpr auto kProcessStartTimeout = 5s;
constexpr auto kProcessStopTimeout = 3s;
constexpr auto kLocalConnectTimeout = 3s;
constexpr int kStatusPeriodMs = 2000;
constexpr int kProbeStepTimeoutMs = 5000;

QString stopScriptName(HostPlatform platform)
{
    return platform == HostPlatform::Windows ? QStringLiteral("stop_xray.bat")
                                             : QStringLiteral("stop_xray.sh");
}

// User ids in a core's error output are credentials: they never reach a line or a message.
QString withoutUserIds(QString text)
{
    static const QRegularExpression uuid(QStringLiteral(
        "[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}"));
    return text.replace(uuid, QStringLiteral("***"));
}

// Logs what the core wrote on its error output and keeps its last line on the process, the
// reason shown when the core ends on its own.
void readCoreErrorOutput(QProcess *process)
{
    const auto text = withoutUserIds(QString::fromLatin1(process->readAllStandardError()));
    if (text.trimmed().isEmpty())
        return;
    qCDebug(lcXray).noquote() << QStringLiteral("Xray错误输出: ") + text.trimmed();
    const auto lines = text.split(u'\n', Qt::SkipEmptyParts);
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        if (!it->trimmed().isEmpty()) {
            process->setProperty("lastErrorLine", it->trimmed());
            break;
        }
    }
}

} // namespace

QString statusText(XrayStatus status)
{
    switch (status) {
    case XrayStatus::disconnected:
        return QStringLiteral("XrayStatus.disconnected");
    case XrayStatus::connecting:
        return QStringLiteral("XrayStatus.connecting");
    case XrayStatus::connected:
        return QStringLiteral("XrayStatus.connected");
    case XrayStatus::disconnecting:
        return QStringLiteral("XrayStatus.disconnecting");
    case XrayStatus::error:
        return QStringLiteral("XrayStatus.error");
    }
    return {};
}

WindowsXrayService::WindowsXrayService(
    DeploymentSettings settings, ProcessRunner &runner, HostPlatform platform, QObject *parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_runner(runner)
    , m_platform(platform)
    , m_builder(m_settings)
    , m_systemProxy(makeSystemProxy(platform, runner))
    , m_registry(std::make_unique<CoreRegistry>(
          QDir(m_paths._resolveConfigDir()).filePath(QStringLiteral("cores.pid"))))
{ }

WindowsXrayService::~WindowsXrayService()
{
    _stopStatusMonitoring();
    if (m_process) {
        // Last resort: the owner should have disconnected; never leave a core orphaned.
        QObject::disconnect(m_process, nullptr, this, nullptr);
        m_process->kill();
        m_process->waitForFinished(3000);
        m_registry->remove(m_process->property("corePid").toLongLong());
    }
}

void WindowsXrayService::setStatus(XrayStatus status)
{
    if (m_status == status)
        return;
    m_status = status;
    Q_EMIT statusChanged(status);
}

void WindowsXrayService::setLastError(const QString &text)
{
    m_lastError = text;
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

QList<WindowsXrayService::CoreCandidate> WindowsXrayService::_coreCandidates() const
{
    const auto name = coreFileName(m_platform);
    const QDir exeDir(QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                                   : QDir::currentPath());
    const QDir cwd = QDir::current();
    QList<CoreCandidate> candidates;
    if (!m_settings.xrayPath.isEmpty())
        candidates.append({QStringLiteral("override"), m_settings.xrayPath});
    const auto bundle = QStringLiteral("bundle");
    candidates.append({bundle, exeDir.filePath(QStringLiteral("xray/") + name)});
    candidates.append({bundle, exeDir.filePath(QStringLiteral("data/xray/") + name)});
    if (m_platform == HostPlatform::Windows) {
        candidates.append({QStringLiteral("devPath"),
            cwd.filePath(QStringLiteral("windows/third_party/xray/") + name)});
        candidates.append(
            {QStringLiteral("system"), QStringLiteral("C:\\Program Files\\xray\\xray.exe")});
        candidates.append(
            {QStringLiteral("system"), QStringLiteral("C:\\Program Files (x86)\\xray\\xray.exe")});
    } else {
        candidates.append({QStringLiteral("devPath"),
            cwd.filePath(QStringLiteral("linux/third_party/xray/") + name)});
        candidates.append({QStringLiteral("system"), QStringLiteral("/usr/local/bin/xray")});
        candidates.append({QStringLiteral("system"), QStringLiteral("/usr/bin/xray")});
    }
    for (auto &candidate : candidates)
        candidate.path = QDir::toNativeSeparators(candidate.path);
    return candidates;
}

QString WindowsXrayService::_xrayPath() const
{
    const auto candidates = _coreCandidates();
    for (const auto &candidate : candidates) {
        if (QFileInfo(candidate.path).isFile())
            return candidate.path;
    }
    qCDebug(lcXray).noquote() << QStringLiteral("未找到 xray 可执行文件，候选路径如下：");
    QString devPath;
    for (const auto &candidate : candidates) {
        qCDebug(lcXray).noquote() << QStringLiteral(" - ") + candidate.label + QStringLiteral(": ")
                + candidate.path;
        if (candidate.label == u"devPath")
            devPath = candidate.path;
    }
    // The development location, so that the start fails with its own message.
    return devPath;
}

bool WindowsXrayService::writeConnectionFile(const OrderedJson &document, QString *error)
{
    m_configPath = QDir(m_paths._resolveConfigDir()).filePath(QStringLiteral("xray_config.json"));
    return XrayPaths::writeDocument(m_configPath, document, error);
}

QCoro::Task<std::optional<QString>> WindowsXrayService::_startXrayProcess(quint64 generation)
{
    QPointer guard{this};
    std::optional<QString> failure;
    const auto corePath = _xrayPath();
    const auto coreDir = QFileInfo(corePath).absolutePath();
    if (m_configPath.isEmpty()) {
        failure = QStringLiteral("配置文件路径为空");
    } else if (!QFileInfo(corePath).isFile()) {
        failure = QStringLiteral("Xray可执行文件不存在: ") + corePath;
    }
    if (failure) {
        qCDebug(lcXray).noquote() << QStringLiteral("启动Xray进程失败: ") + *failure;
        setStatus(XrayStatus::error);
        co_return failure;
    }

    auto *process = new QProcess(this);
    process->setProgram(corePath);
    process->setArguments({QStringLiteral("-config"), m_configPath});
    process->setWorkingDirectory(coreDir);
    process->setStandardOutputFile(QProcess::nullDevice()); // nothing uses the core's output
    QObject::connect(process, &QProcess::readyReadStandardError, process,
        [process] { readCoreErrorOutput(process); });
    process->start();
    QPointer<QProcess> watched = process; // a child of the service: gone with it
    const bool started = co_await waitForProcessStarted(process, kProcessStartTimeout);
    if (!guard || !watched)
        co_return QString::fromUtf8(kCancelled);
    if (!started) {
        const auto why = process->errorString();
        process->deleteLater();
        qCDebug(lcXray).noquote() << QStringLiteral("启动Xray进程失败: ") + why;
        setStatus(XrayStatus::error);
        co_return why;
    }
    if (cancelledSince(generation)) {
        // Nobody wants this core any more: a disconnect came first, or the service is gone.
        QObject::disconnect(process, nullptr, nullptr, nullptr);
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        process->kill();
        co_return QString::fromUtf8(kCancelled);
    }
    const auto pid = process->processId();
    process->setProperty("corePid", pid);
    m_registry->add(pid, corePath);
    m_process = process;
    qCDebug(lcXray).noquote() << QStringLiteral("Xray进程已启动");
    qCDebug(lcXray).noquote() << QStringLiteral("配置文件路径: ") + m_configPath;
    qCDebug(lcXray).noquote() << QStringLiteral("Xray可执行文件路径: ") + corePath;
    qCDebug(lcXray).noquote() << QStringLiteral("工作目录: ") + coreDir;

    // The start wait, in slices: a disconnect or the core's own end cuts it short.
    const QDeadlineTimer wait(m_coreStartWait);
    while (!wait.hasExpired()) {
        co_await QCoro::sleepFor(std::min(
            kWaitSlice, std::chrono::milliseconds(std::max<qint64>(wait.remainingTime(), 1))));
        if (!guard || cancelledSince(generation) || !watched
            || watched->state() == QProcess::NotRunning)
            break;
    }
    if (!guard || !watched || cancelledSince(generation) || m_process != process)
        co_return QString::fromUtf8(kCancelled); // the disconnect stops the core
    if (process->state() == QProcess::NotRunning) {
        // It refused the document, or could not open its inbound: no use pointing the proxy
        // at it.
        readCoreErrorOutput(process);
        m_process = nullptr;
        m_registry->remove(pid);
        const auto line = process->property("lastErrorLine").toString();
        const QString why = QStringLiteral("Xray进程已退出，代码: ")
            + QString::number(process->exitCode())
            + (line.isEmpty() ? QString() : QStringLiteral(": ") + line);
        process->deleteLater();
        qCDebug(lcXray).noquote() << QStringLiteral("启动Xray进程失败: ") + why;
        setStatus(XrayStatus::error);
        co_return why;
    }
    QObject::connect(
        process, &QProcess::finished, this, [this, process] { onCoreExited(process); });
    co_return std::nullopt;
}

void WindowsXrayService::onCoreExited(QProcess *process)
{
    QObject::disconnect(process, &QProcess::finished, this, nullptr);
    readCoreErrorOutput(process);
    qCDebug(lcXray).noquote() << QStringLiteral("Xray进程退出，代码: ")
            + QString::number(process->exitCode());
    m_registry->remove(process->property("corePid").toLongLong());
    if (m_process == process) {
        m_process = nullptr;
        process->deleteLater();
    }
    if (m_status == XrayStatus::disconnecting)
        return;
    const auto line = process->property("lastErrorLine").toString();
    setLastError(QStringLiteral("Xray进程退出，代码: ") + QString::number(process->exitCode())
        + (line.isEmpty() ? QString() : QStringLiteral(": ") + line));
    setStatus(XrayStatus::disconnected);
    _onCoreDied(m_epoch);
}

QCoro::Task<void> WindowsXrayService::_onCoreDied(quint64 epoch)
{
    QPointer guard{this};
    BusyScope busy(this); // a clean-up arriving now waits for the switch-off
    _stopStatusMonitoring();
    co_await _cleanupConfig();
    if (!guard || m_epoch != epoch)
        co_return; // a connect, switch or disconnect begun meanwhile owns the proxy now
    co_await _setSystemProxy(false);
}

QCoro::Task<void> WindowsXrayService::_stopXrayProcess()
{
    QPointer guard{this};
    const auto corePath = _xrayPath();
    const QDir coreDir = QFileInfo(corePath).absoluteDir();

    const auto script = coreDir.filePath(stopScriptName(m_platform));
    if (QFileInfo(script).isFile()) {
        // Built before the wait: braced lists of literals inside co_await trip GCC 12.
        const bool windows = m_platform == HostPlatform::Windows;
        const QString program = windows ? QStringLiteral("cmd") : QStringLiteral("/bin/sh");
        QStringList arguments;
        if (windows)
            arguments << QStringLiteral("/c");
        arguments << QDir::toNativeSeparators(script);
        const auto result = co_await m_runner.run(program, arguments, coreDir.absolutePath());
        if (!guard)
            co_return;
        if (!result.started)
            qCDebug(lcXray).noquote()
                << QStringLiteral("使用停止脚本失败，尝试直接终止进程: ") + result.error;
    }

    if (QPointer<QProcess> process = m_process) {
        m_process = nullptr;
        // A core we stop ourselves is no news: only an exit on its own changes the status.
        QObject::disconnect(process, &QProcess::finished, this, nullptr);
        if (process->state() != QProcess::NotRunning) {
            if (m_platform == HostPlatform::Windows)
                process->kill();
            else
                process->terminate();
            if (!co_await waitForProcessFinished(process.data(), kProcessStopTimeout) && process) {
                process->kill();
                co_await waitForProcessFinished(process.data(), kProcessStopTimeout);
            }
        }
        if (process) {
            qCDebug(lcXray).noquote()
                << QStringLiteral("Xray进程退出，代码: ") + QString::number(process->exitCode());
            if (guard)
                m_registry->remove(process->property("corePid").toLongLong());
            process->deleteLater();
        }
    }
    if (!guard)
        co_return;
    co_await _endEveryCore();
}

QCoro::Task<void> WindowsXrayService::_endEveryCore()
{
    if (m_platform == HostPlatform::Windows) {
        const QStringList arguments{
            QStringLiteral("/F"), QStringLiteral("/IM"), QStringLiteral("xray.exe")};
        const auto result = co_await m_runner.run(QStringLiteral("taskkill"), arguments);
        if (!result.started)
            qCDebug(lcXray).noquote() << QStringLiteral("终止Xray进程时出错: ") + result.error;
        else if (result.exitCode == 0)
            qCDebug(lcXray).noquote() << QStringLiteral("成功终止所有Xray进程");
        co_return;
    }
    // Elsewhere only the cores this program started and recorded are ended.
    if (co_await m_registry->endAll() > 0)
        qCDebug(lcXray).noquote() << QStringLiteral("成功终止所有Xray进程");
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
        m_statusTimer->deleteLater();
        m_statusTimer = nullptr;
    }
}

QCoro::Task<bool> WindowsXrayService::canConnectLocally(quint16 port, QString *error)
{
    return tcpConnects(QHostAddress(QHostAddress::LocalHost), port, kLocalConnectTimeout, error);
}

QCoro::Task<void> WindowsXrayService::_checkConnectionStatus()
{
    QPointer guard{this};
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
    QPointer guard{this};
    const bool reachable = co_await canConnectLocally(kLocalPort, nullptr);
    if (guard)
        setStatus(reachable ? XrayStatus::connected : XrayStatus::disconnected);
    co_return reachable;
}

QCoro::Task<bool> WindowsXrayService::connect(const V2BoardNode &node)
{
    QPointer guard{this};
    if (node.url.isEmpty()) {
        qCDebug(lcXray).noquote() << QStringLiteral("节点缺少原始分享链接，无法生成配置");
        setLastError(QStringLiteral("节点缺少原始分享链接，无法生成配置"));
        co_return false;
    }
    BusyScope busy(this);
    ++m_epoch;
    const auto generation = m_cancelGeneration;
    setLastError({});
    setStatus(XrayStatus::connecting);
    const auto document = m_builder._generateXrayConfig(node);
    if (!document) {
        setLastError(QStringLiteral("无法为该节点生成配置"));
        setStatus(XrayStatus::error);
        co_return false;
    }
    QString error;
    if (!writeConnectionFile(*document, &error)) {
        qCDebug(lcXray).noquote() << QStringLiteral("Xray连接失败: ") + error;
        setLastError(error);
        setStatus(XrayStatus::error);
        co_return false;
    }
    if (const auto failure = co_await _startXrayProcess(generation)) {
        if (guard && !cancelledSince(generation)) {
            qCDebug(lcXray).noquote() << QStringLiteral("Xray连接失败: ") + *failure;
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
    QPointer guard{this};
    ++m_cancelGeneration;
    ++m_epoch;
    setStatus(XrayStatus::disconnecting);
    _stopStatusMonitoring();
    // Let a connect or switch under way notice the cancellation first, so that its proxy
    // switch-on never lands after ours.
    const QDeadlineTimer settle(kSettleTimeout);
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
    QPointer guard{this};
    if (node.url.isEmpty()) {
        qCDebug(lcXray).noquote() << QStringLiteral("切换节点失败：节点URL为空");
        setLastError(QStringLiteral("切换节点失败：节点URL为空"));
        co_return false;
    }
    const auto document = m_builder._generateXrayConfig(node);
    if (!document) {
        setLastError(QStringLiteral("无法为该节点生成配置"));
        co_return false;
    }
    BusyScope busy(this);
    ++m_epoch;
    const auto generation = m_cancelGeneration;
    setLastError({});
    QString error;
    if (!writeConnectionFile(*document, &error)) {
        qCDebug(lcXray).noquote() << QStringLiteral("切换节点失败: ") + error;
        setLastError(error);
        setStatus(XrayStatus::error);
        co_return false;
    }
    if (m_process) {
        _stopStatusMonitoring();
        co_await _stopXrayProcess();
        if (!guard || cancelledSince(generation))
            co_return false;
    }
    if (const auto failure = co_await _startXrayProcess(generation)) {
        if (guard && !cancelledSince(generation)) {
            qCDebug(lcXray).noquote() << QStringLiteral("切换节点失败: ") + *failure;
            setLastError(*failure);
            setStatus(XrayStatus::error);
        }
        co_return false;
    }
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
    if (file.exists() && !file.remove()) {
        qCDebug(lcXray).noquote() << QStringLiteral("清理配置文件失败: ") + file.errorString();
        co_return;
    }
    m_configPath.clear();
}

QCoro::Task<void> WindowsXrayService::_setSystemProxy(bool enable)
{
    co_await m_systemProxy->setEnabled(enable);
}

QCoro::Task<void> WindowsXrayService::_notifyProxyChange()
{
    co_await m_systemProxy->notifyChange();
}

QCoro::Task<bool> WindowsXrayService::getSystemProxyStatus()
{
    co_return co_await m_systemProxy->isEnabled();
}

QCoro::Task<bool> WindowsXrayService::repairOrphanedSystemProxy()
{
    QPointer guard{this};
    if (co_await canConnectLocally(kLocalPort, nullptr) || !guard)
        co_return false;
    if (!co_await m_systemProxy->pointsAtLocalInbound() || !guard)
        co_return false;
    qCDebug(lcProxy).noquote() << QStringLiteral("系统代理指向未运行的本地代理 ")
            + QString::fromLatin1(SystemProxy::kAddress) + QStringLiteral("，正在关闭");
    co_await m_systemProxy->setEnabled(false);
    co_return true;
}

int WindowsXrayService::_getFreePort(const QSet<int> &exclude)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        QTcpServer server;
        if (!server.listen(QHostAddress::LocalHost, 0))
            continue;
        const int port = server.serverPort();
        server.close();
        if (!exclude.contains(port))
            return port;
    }
    return 39000 + static_cast<int>(QDateTime::currentMSecsSinceEpoch() % 1000);
}

QCoro::Task<int> WindowsXrayService::getLatency(const V2BoardNode &node)
{
    co_return co_await _testConnectivityReal(node);
}

QCoro::Task<int> WindowsXrayService::_testConnectivityReal(const V2BoardNode &node)
{
    QPointer guard{this};
    const auto document = m_builder._generateXrayConfig(node);
    if (!document)
        co_return kLatencyUnreachable;
    const int httpPort = _getFreePort();
    const int socksPort = _getFreePort({httpPort});
    const auto testDocument = XrayConfigBuilder::_withTestInbounds(*document, httpPort, socksPort);
    const auto testFile
        = QDir(m_paths._resolveConfigDir())
              .filePath(QStringLiteral("xray_test_")
                  + QString::number(QDateTime::currentMSecsSinceEpoch()) + QStringLiteral(".json"));
    if (!XrayPaths::writeDocument(testFile, testDocument)) {
        QFile::remove(testFile);
        co_return kLatencyUnreachable;
    }
    const auto corePath = _xrayPath();
    if (!QFileInfo(corePath).isFile()) {
        QFile::remove(testFile);
        co_return kLatencyUnreachable;
    }

    // The test core is ours alone: connect, disconnect and the status never see it.
    const bool windows = m_platform == HostPlatform::Windows; // read before any wait
    QProcess core;
    core.setProgram(corePath);
    core.setArguments({QStringLiteral("-config"), testFile});
    core.setWorkingDirectory(QFileInfo(corePath).absolutePath());
    core.setStandardOutputFile(QProcess::nullDevice());
    core.setStandardErrorFile(QProcess::nullDevice());
    core.start();
    int result = kLatencyUnreachable;
    qint64 pid = 0;
    if (co_await waitForProcessStarted(&core, kProcessStartTimeout)) {
        pid = core.processId();
        if (guard)
            m_registry->add(pid, corePath);
        co_await QCoro::sleepFor(kTestCoreStartWait);
        if (guard && core.state() == QProcess::Running)
            result = co_await _probeViaHttpProxy(httpPort);
    }

    if (core.state() != QProcess::NotRunning) {
        if (windows) {
            core.kill();
            core.kill();
        } else {
            core.terminate();
            core.terminate();
        }
        if (!co_await waitForProcessFinished(&core, kProcessStopTimeout)) {
            core.kill();
            co_await waitForProcessFinished(&core, kProcessStopTimeout);
        }
    }
    if (guard && pid)
        m_registry->remove(pid);
    QFile::remove(testFile);
    co_return result;
}

QCoro::Task<int> WindowsXrayService::_probeViaHttpProxy(int port)
{
    QElapsedTimer stopwatch;
    stopwatch.start();
    QNetworkAccessManager client;
    client.setProxy(QNetworkProxy(
        QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), static_cast<quint16>(port)));
    QNetworkRequest request(m_settings.connectivityProbeUrl());
    auto ssl = QSslConfiguration::defaultConfiguration();
    if (!m_settings.extraCaFile.isEmpty())
        ssl.addCaCertificates(QSslCertificate::fromPath(m_settings.extraCaFile));
    request.setSslConfiguration(ssl);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

    QNetworkReply *reply = client.get(request);
    // Five seconds to get the request out, five more for the response head, and the body
    // under the same bound.
    bool timedOut = false;
    QTimer step;
    step.setSingleShot(true);
    QObject::connect(&step, &QTimer::timeout, reply, [reply, &timedOut] {
        timedOut = true;
        reply->abort();
    });
    QObject::connect(
        reply, &QNetworkReply::requestSent, &step, [&step] { step.start(kProbeStepTimeoutMs); });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &step,
        [&step] { step.start(kProbeStepTimeoutMs); });
    step.start(kProbeStepTimeoutMs);
    co_await reply;
    step.stop();

    const auto status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const bool complete = !timedOut && status.isValid()
        && (reply->error() == QNetworkReply::NoError
            || reply->error() >= QNetworkReply::ContentAccessDenied);
    reply->readAll();
    const auto elapsed = stopwatch.elapsed();
    reply->disconnect();
    reply->abort();
    delete reply;
    co_return complete ? static_cast<int>(elapsed) : kLatencyUnreachable;
}
