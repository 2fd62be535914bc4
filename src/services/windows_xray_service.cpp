#include "windows_xray_service.h"

#include "platform/process_runner.h"
#include "services/xray/core_registry.h"
#include "services/xray/system_proxy.h"
#include "utils/log_categories.h"
#include "utils/tcp_probe.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <qcoro/qcoroabstractsocket.h>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcoroprocess.h>
#include <qcoro/qcorotimer.h>

#include <chrono>

using namespace std::chrono_literals;

namespace {

constexpr auto kCoreStartWait = 2s;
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

QCoro::Task<std::optional<QString>> WindowsXrayService::_startXrayProcess()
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
    QObject::connect(process, &QProcess::readyReadStandardError, process, [process] {
        const auto text = QString::fromLatin1(process->readAllStandardError());
        qCDebug(lcXray).noquote() << QStringLiteral("Xray错误输出: ") + text.trimmed();
    });
    process->start();
    if (!co_await qCoro(process).waitForStarted(kProcessStartTimeout)) {
        const auto why = process->errorString();
        process->deleteLater();
        if (guard) {
            qCDebug(lcXray).noquote() << QStringLiteral("启动Xray进程失败: ") + why;
            setStatus(XrayStatus::error);
        }
        co_return why;
    }
    if (!guard) {
        process->kill();
        co_return QStringLiteral("服务已关闭");
    }
    const auto pid = process->processId();
    process->setProperty("corePid", pid);
    m_registry->add(pid, corePath);
    m_process = process;
    qCDebug(lcXray).noquote() << QStringLiteral("Xray进程已启动");
    qCDebug(lcXray).noquote() << QStringLiteral("配置文件路径: ") + m_configPath;
    qCDebug(lcXray).noquote() << QStringLiteral("Xray可执行文件路径: ") + corePath;
    qCDebug(lcXray).noquote() << QStringLiteral("工作目录: ") + coreDir;

    co_await QCoro::sleepFor(kCoreStartWait);
    if (!guard || m_process != process)
        co_return std::nullopt; // stopped meanwhile
    QObject::connect(
        process, &QProcess::finished, this, [this, process] { onCoreExited(process); });
    // A core that ended during the wait has already announced it.
    if (process->state() == QProcess::NotRunning)
        onCoreExited(process);
    co_return std::nullopt;
}

void WindowsXrayService::onCoreExited(QProcess *process)
{
    QObject::disconnect(process, &QProcess::finished, this, nullptr);
    qCDebug(lcXray).noquote() << QStringLiteral("Xray进程退出，代码: ")
            + QString::number(process->exitCode());
    m_registry->remove(process->property("corePid").toLongLong());
    if (m_status != XrayStatus::disconnecting)
        setStatus(XrayStatus::disconnected);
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
            if (!co_await qCoro(process.data()).waitForFinished(kProcessStopTimeout) && process) {
                process->kill();
                co_await qCoro(process.data()).waitForFinished(kProcessStopTimeout);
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
        co_return false;
    }
    setStatus(XrayStatus::connecting);
    const auto document = m_builder._generateXrayConfig(node);
    if (!document) {
        setStatus(XrayStatus::error);
        co_return false;
    }
    QString error;
    if (!writeConnectionFile(*document, &error)) {
        qCDebug(lcXray).noquote() << QStringLiteral("Xray连接失败: ") + error;
        setStatus(XrayStatus::error);
        co_return false;
    }
    if (const auto failure = co_await _startXrayProcess()) {
        if (guard) {
            qCDebug(lcXray).noquote() << QStringLiteral("Xray连接失败: ") + *failure;
            setStatus(XrayStatus::error);
        }
        co_return false;
    }
    if (!guard)
        co_return false;
    co_await _setSystemProxy(true);
    if (!guard)
        co_return false;
    _startStatusMonitoring();
    co_return true;
}

QCoro::Task<bool> WindowsXrayService::disconnect()
{
    QPointer guard{this};
    setStatus(XrayStatus::disconnecting);
    _stopStatusMonitoring();
    co_await _stopXrayProcess();
    if (!guard)
        co_return false;
    co_await _setSystemProxy(false);
    if (!guard)
        co_return false;
    co_await _cleanupConfig();
    if (!guard)
        co_return false;
    setStatus(XrayStatus::disconnected);
    co_return true;
}

QCoro::Task<bool> WindowsXrayService::switchNode(const V2BoardNode &node)
{
    QPointer guard{this};
    if (node.url.isEmpty()) {
        qCDebug(lcXray).noquote() << QStringLiteral("切换节点失败：节点URL为空");
        co_return false;
    }
    const auto document = m_builder._generateXrayConfig(node);
    if (!document)
        co_return false;
    QString error;
    if (!writeConnectionFile(*document, &error)) {
        qCDebug(lcXray).noquote() << QStringLiteral("切换节点失败: ") + error;
        setStatus(XrayStatus::error);
        co_return false;
    }
    if (m_process) {
        _stopStatusMonitoring();
        co_await _stopXrayProcess();
        if (!guard)
            co_return false;
    }
    if (const auto failure = co_await _startXrayProcess()) {
        if (guard) {
            qCDebug(lcXray).noquote() << QStringLiteral("切换节点失败: ") + *failure;
            setStatus(XrayStatus::error);
        }
        co_return false;
    }
    if (!guard)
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
    QProcess core;
    core.setProgram(corePath);
    core.setArguments({QStringLiteral("-config"), testFile});
    core.setWorkingDirectory(QFileInfo(corePath).absolutePath());
    core.setStandardOutputFile(QProcess::nullDevice());
    core.setStandardErrorFile(QProcess::nullDevice());
    core.start();
    int result = kLatencyUnreachable;
    qint64 pid = 0;
    if (co_await qCoro(core).waitForStarted(kProcessStartTimeout)) {
        pid = core.processId();
        if (guard)
            m_registry->add(pid, corePath);
        co_await QCoro::sleepFor(kTestCoreStartWait);
        if (guard && core.state() == QProcess::Running)
            result = co_await _probeViaHttpProxy(httpPort);
    }

    if (core.state() != QProcess::NotRunning) {
        if (m_platform == HostPlatform::Windows) {
            core.kill();
            core.kill();
        } else {
            core.terminate();
            core.terminate();
        }
        if (!co_await qCoro(core).waitForFinished(kProcessStopTimeout)) {
            core.kill();
            co_await qCoro(core).waitForFinished(kProcessStopTimeout);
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
