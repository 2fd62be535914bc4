/*
 * Runs one document from start to exit code: start() reads and translates it, opens the router
 * ports, fills a temporary folder and launches v2ray on it. From there the event loop drives
 * everything, through the child's signals and the stop request. Every ending, be it a failure, a
 * stop or v2ray's own exit, goes through finish(), which removes the folder and emits the code
 * once. `m_stopping` separates an exit we asked for from one v2ray made by itself.
 */
#include "standin_launcher.h"

#include "geodata.h"
#include "mixed_router.h"
#include "standin_document.h"
#include "standin_log.h"
#include "standin_os.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr int kKillAfterMs = 2000;

std::optional<quint16> freeLoopbackPort(const QSet<quint16> &exclude)
{
    // Hold every probe until one fits, so that the system cannot hand out the same port twice.
    std::vector<std::unique_ptr<QTcpServer>> probes;
    // With 40001 excluded and handed out first, that probe stays open and the next attempt must
    // get another port, say 40007. Sixteen excluded ports in a row, or a failed listen, give
    // nothing.
    for (int attempt = 0; attempt < 16; ++attempt) {
        auto probe = std::make_unique<QTcpServer>();
        if (!probe->listen(QHostAddress::LocalHost, 0))
            return std::nullopt;
        const quint16 port = probe->serverPort();
        // Returning destroys the probe and so closes its socket, leaving the port free for v2ray
        // to bind.
        if (!exclude.contains(port))
            return port;
        probes.push_back(std::move(probe));
    }
    return std::nullopt;
}

} // namespace

StandinLauncher::StandinLauncher(QObject *parent)
    : QObject(parent)
{ }

StandinLauncher::~StandinLauncher()
{
    // The wait comes before `m_folder` is destroyed with the other members, so the child has up to
    // two seconds to be gone before its files are.
    if (m_v2ray && m_v2ray->state() != QProcess::NotRunning) {
        m_v2ray->kill();
        m_v2ray->waitForFinished(kKillAfterMs);
    }
}

void StandinLauncher::start(const QString &configPath)
{
    // Must precede followParent(): on Linux that call makes the parent's death arrive as SIGTERM,
    // which would end us without cleanup if no handler were installed.
    StandinOs::onStopRequest(this, [this] { onStopRequested(); });
    if (!StandinOs::followParent()) {
        finish(0);
        return;
    }

    auto document = StandinDocument::read(configPath);
    if (!document.value) {
        fail(kExitRejected, document.error);
        return;
    }
    auto translation = StandinDocument::translate(std::move(*document.value), freeLoopbackPort);
    if (!translation.value) {
        fail(kExitRejected, QStringLiteral("rejected %1: %2").arg(configPath, translation.error));
        return;
    }

    // Xray opens its inbounds before it dials anything; so does our router, before v2ray is up.
    for (const StandinDocument::MixedRoute &route : translation.value->routes) {
        // Owned by the launcher, so it goes on serving after start() returns.
        auto *router = new MixedRouter(route.socksPort, route.httpPort, this);
        if (!router->listen(route.listen, route.port)) {
            fail(kExitStartFailed,
                QStringLiteral("failed to start: failed to listen on %1:%2: %3")
                    .arg(route.listen.toString())
                    .arg(route.port)
                    .arg(router->errorString()));
            return;
        }
    }

    const QString v2ray = StandinOs::v2rayProgram();
    if (v2ray.isEmpty()) {
        fail(kExitFailure, QStringLiteral("v2ray not found on PATH"));
        return;
    }

    // QTemporaryDir makes the folder owner-only.
    m_folder = std::make_unique<QTemporaryDir>(
        QDir::tempPath() + QStringLiteral("/xray-standin-XXXXXX"));
    if (!m_folder->isValid()) {
        fail(kExitFailure,
            QStringLiteral("cannot make a temporary folder: %1").arg(m_folder->errorString()));
        return;
    }
    const QString translatedPath = m_folder->filePath(QStringLiteral("config.json"));
    QFile translated(translatedPath);
    const QByteArray bytes = QByteArray::fromStdString(translation.value->document.dump());
    // The order matters: permissions are narrowed while the file is still empty, and the flush
    // brings out write errors before v2ray reads the file.
    if (!translated.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || !translated.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || translated.write(bytes) != bytes.size() || !translated.flush()
        || !StandinGeodata::writeFiles(m_folder->path())) {
        fail(kExitFailure, QStringLiteral("cannot write into %1").arg(m_folder->path()));
        return;
    }
    translated.close();

    m_v2ray = new QProcess(this);
    m_v2ray->setProgram(v2ray);
    m_v2ray->setArguments({QStringLiteral("-config"), translatedPath});
    m_v2ray->setWorkingDirectory(m_folder->path());
    m_v2ray->setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("V2RAY_LOCATION_ASSET"), m_folder->path());
    m_v2ray->setProcessEnvironment(environment);
    StandinOs::prepareChild(*m_v2ray);
    // Connected before start(), which may report a failure before it returns.
    connect(m_v2ray, &QProcess::finished, this, &StandinLauncher::onV2rayFinished);
    connect(m_v2ray, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // A failed start never emits QProcess::finished, so it is handled here; a crash does emit
        // it and reaches onV2rayFinished().
        if (error == QProcess::FailedToStart)
            fail(
                kExitFailure, QStringLiteral("cannot start v2ray: %1").arg(m_v2ray->errorString()));
    });
    m_v2ray->start();
    // After a start that failed at once there is no process to adopt or report.
    if (m_v2ray->state() != QProcess::NotRunning) {
        StandinOs::adoptChild(*m_v2ray);
        printStandinLine(QStringLiteral("v2ray pid %1 runs in %2")
                             .arg(m_v2ray->processId())
                             .arg(m_folder->path()));
    }
}

void StandinLauncher::fail(int exitCode, const QString &message)
{
    printStandinLine(message);
    // Let start() return before anyone reacts.
    QTimer::singleShot(0, this, [this, exitCode] { finish(exitCode); });
}

void StandinLauncher::onStopRequested()
{
    // A repeated request must not start a second kill timer.
    if (m_stopping)
        return;
    m_stopping = true;
    if (!m_v2ray || m_v2ray->state() == QProcess::NotRunning) {
        finish(0);
        return;
    }
    // Only asks; finish() follows from onV2rayFinished(). A console program on Windows usually
    // ignores this request, so there the timer's kill ends it.
    m_v2ray->terminate();
    m_killTimer = new QTimer(this);
    m_killTimer->setSingleShot(true);
    connect(m_killTimer, &QTimer::timeout, m_v2ray, &QProcess::kill);
    m_killTimer->start(kKillAfterMs);
}

void StandinLauncher::onV2rayFinished(int exitCode, QProcess::ExitStatus status)
{
    // A requested stop counts as success, even when the kill timer had to end v2ray.
    if (m_stopping) {
        finish(0);
        return;
    }
    printStandinLine(status == QProcess::CrashExit
            ? QStringLiteral("v2ray ended abnormally")
            : QStringLiteral("v2ray exited with code %1").arg(exitCode));
    // The exit code means nothing after a crash; otherwise it passes through, so 23 from v2ray
    // stays 23.
    finish(status == QProcess::CrashExit ? kExitFailure : exitCode);
}

void StandinLauncher::finish(int exitCode)
{
    // The first ending wins: a stop handled before fail()'s queued call makes the code 0, and the
    // later call does nothing.
    if (m_finished)
        return;
    m_finished = true;
    m_folder.reset(); // removes the translated document and the geodata
    Q_EMIT finished(exitCode);
}
