#include "standin_launcher.h"

#include "geodata.h"
#include "mixed_router.h"
#include "standin_document.h"
#include "standin_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QSet>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kKillAfterMs = 2000;

// Write end of the self-pipe the signal handler reports to.
int g_signalWriteFd = -1;

extern "C" void onUnixSignal(int signalNumber)
{
    const char byte = static_cast<char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(g_signalWriteFd, &byte, 1);
}

std::optional<quint16> freeLoopbackPort(const QSet<quint16> &exclude)
{
    // Hold every probe until one fits, so that the system cannot hand out the same port twice.
    std::vector<std::unique_ptr<QTcpServer>> probes;
    for (int attempt = 0; attempt < 16; ++attempt) {
        auto probe = std::make_unique<QTcpServer>();
        if (!probe->listen(QHostAddress::LocalHost, 0))
            return std::nullopt;
        const quint16 port = probe->serverPort();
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
    if (m_v2ray && m_v2ray->state() != QProcess::NotRunning) {
        m_v2ray->kill();
        m_v2ray->waitForFinished(kKillAfterMs);
    }
}

void StandinLauncher::start(const QString &configPath)
{
    installSignalHandlers();

    // Do not linger when whoever started us goes away (a crashed client, a killed test).
    const pid_t parentBefore = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parentBefore) {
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

    const QString v2ray = QStandardPaths::findExecutable(QStringLiteral("v2ray"));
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
    // v2ray must not outlive us, even when we are killed outright.
    m_v2ray->setChildProcessModifier([] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // v2ray gets the SIGPIPE behaviour it would have had without us.
        struct sigaction action = {};
        action.sa_handler = SIG_DFL;
        ::sigaction(SIGPIPE, &action, nullptr);
    });
    connect(m_v2ray, &QProcess::finished, this, &StandinLauncher::onV2rayFinished);
    connect(m_v2ray, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            fail(
                kExitFailure, QStringLiteral("cannot start v2ray: %1").arg(m_v2ray->errorString()));
    });
    m_v2ray->start();
    if (m_v2ray->state() != QProcess::NotRunning) {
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

void StandinLauncher::installSignalHandlers()
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0) {
        printStandinLine(QStringLiteral("cannot install signal handlers"));
        return;
    }
    g_signalWriteFd = fds[0];
    m_signalNotifier = new QSocketNotifier(fds[1], QSocketNotifier::Read, this);
    connect(m_signalNotifier, &QSocketNotifier::activated, this, &StandinLauncher::onSignal);

    struct sigaction action = {};
    action.sa_handler = onUnixSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    // A parent that stopped reading our output must not keep us from cleaning up.
    action.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &action, nullptr);
}

void StandinLauncher::onSignal()
{
    char bytes[16];
    while (::read(static_cast<int>(m_signalNotifier->socket()), bytes, sizeof bytes) > 0) { }
    if (m_stopping)
        return;
    m_stopping = true;
    if (!m_v2ray || m_v2ray->state() == QProcess::NotRunning) {
        finish(0);
        return;
    }
    m_v2ray->terminate();
    m_killTimer = new QTimer(this);
    m_killTimer->setSingleShot(true);
    connect(m_killTimer, &QTimer::timeout, m_v2ray, &QProcess::kill);
    m_killTimer->start(kKillAfterMs);
}

void StandinLauncher::onV2rayFinished(int exitCode, QProcess::ExitStatus status)
{
    if (m_stopping) {
        finish(0);
        return;
    }
    printStandinLine(status == QProcess::CrashExit
            ? QStringLiteral("v2ray ended abnormally")
            : QStringLiteral("v2ray exited with code %1").arg(exitCode));
    finish(status == QProcess::CrashExit ? kExitFailure : exitCode);
}

void StandinLauncher::finish(int exitCode)
{
    if (m_finished)
        return;
    m_finished = true;
    m_folder.reset(); // removes the translated document and the geodata
    Q_EMIT finished(exitCode);
}
