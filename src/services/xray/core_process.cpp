// The engine's core process: where the core is, starting it, noticing its end, stopping it.

#include "platform/process_wait.h"
#include "services/windows_xray_service.h"
#include "utils/guard.h"
#include "utils/log_categories.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>

namespace {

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

// The exit code and the core's last error line, when it wrote one.
Failure exitReason(const QProcess &process, Failure::Kind kind)
{
    return Failure(kind, process.property("lastErrorLine").toString(), process.exitCode());
}

} // namespace

QList<WindowsXrayService::CoreCandidate> WindowsXrayService::_coreCandidates() const
{
    const QDir exeDir(QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                                   : QDir::currentPath());
    QList<CoreCandidate> candidates;
    if (!m_settings.xrayPath.isEmpty())
        candidates.append({QStringLiteral("override"), m_settings.xrayPath});
    candidates.append(m_platform.location->candidates(exeDir, QDir::current()));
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

QCoro::Task<std::optional<Failure>> WindowsXrayService::_startXrayProcess(quint64 generation)
{
    const Guard guard(this);
    std::optional<Failure> failure;
    const auto corePath = _xrayPath();
    const auto coreDir = QFileInfo(corePath).absolutePath();
    if (m_configPath.isEmpty()) {
        failure = Failure(Failure::Kind::ConfigPathEmpty);
    } else if (!QFileInfo(corePath).isFile()) {
        failure = Failure(Failure::Kind::CoreMissing, corePath);
    }
    if (failure) {
        qCDebug(lcXray).noquote() << QStringLiteral("启动Xray进程失败: ") + failure->text();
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
        co_return Failure(Failure::Kind::Cancelled);
    if (!started) {
        const Failure why(Failure::Kind::CoreStartFailed, process->errorString());
        process->deleteLater();
        qCDebug(lcXray).noquote() << QStringLiteral("启动Xray进程失败: ") + why.text();
        setStatus(XrayStatus::error);
        co_return why;
    }
    if (cancelledSince(generation)) {
        // Nobody wants this core any more: a disconnect came first, or the service is gone.
        QObject::disconnect(process, nullptr, nullptr, nullptr);
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        process->kill();
        co_return Failure(Failure::Kind::Cancelled);
    }
    const auto pid = process->processId();
    process->setProperty("corePid", pid);
    m_platform.registry->add(pid, corePath);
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
        co_return Failure(Failure::Kind::Cancelled); // the disconnect stops the core
    if (process->state() == QProcess::NotRunning) {
        // It refused the document, or could not open its inbound: no use pointing the proxy
        // at it.
        readCoreErrorOutput(process);
        m_process = nullptr;
        m_platform.registry->remove(pid);
        const auto why = exitReason(*process, Failure::Kind::CoreStartExited);
        process->deleteLater();
        qCDebug(lcXray).noquote() << QStringLiteral("启动Xray进程失败: ") + why.text();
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
    m_platform.registry->remove(process->property("corePid").toLongLong());
    if (m_process == process) {
        m_process = nullptr;
        process->deleteLater();
    }
    if (m_status == XrayStatus::disconnecting)
        return;
    setLastError(exitReason(*process, Failure::Kind::CoreExited));
    setStatus(XrayStatus::disconnected);
    _onCoreDied(m_epoch);
}

QCoro::Task<void> WindowsXrayService::_stopXrayProcess()
{
    const Guard guard(this);
    const auto corePath = _xrayPath();
    const QDir coreDir = QFileInfo(corePath).absoluteDir();

    const auto script = coreDir.filePath(m_platform.stopper->stopScriptName());
    if (QFileInfo(script).isFile()) {
        const auto result
            = co_await m_platform.stopper->runStopScript(script, coreDir.absolutePath());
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
            requestEnd(*process, m_platform.stopper->childEnd());
            if (!co_await waitForProcessFinished(process.data(), kProcessStopTimeout) && process) {
                process->kill();
                co_await waitForProcessFinished(process.data(), kProcessStopTimeout);
            }
        }
        if (process) {
            qCDebug(lcXray).noquote()
                << QStringLiteral("Xray进程退出，代码: ") + QString::number(process->exitCode());
            if (guard)
                m_platform.registry->remove(process->property("corePid").toLongLong());
            process->deleteLater();
        }
    }
    if (!guard)
        co_return;
    co_await _endEveryCore();
}

QCoro::Task<void> WindowsXrayService::_endEveryCore()
{
    co_await m_platform.stopper->endEveryCore();
}
