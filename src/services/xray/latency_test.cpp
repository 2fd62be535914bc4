// The engine's latency test: a short-lived core of its own per node, one request through it.

#include "platform/process_wait.h"
#include "services/windows_xray_service.h"
#include "utils/guard.h"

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
#include <QTimer>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotimer.h>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// Not part of the measured latency: the stopwatch starts later, in _probeViaHttpProxy().
constexpr auto kTestCoreStartWait = 500ms;
// Applies per step and is restarted as the request advances, so a slow exchange can take nearly 15
// seconds in total, while one that stalls at the start ends after 5.
constexpr int kProbeStepTimeoutMs = 5000;

} // namespace

// Listening on port 0 makes the system pick a free port, which is closed again so that the core
// can bind it. The exclusion keeps a second call from returning the first one's port.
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
    // Fallback after five failed tries: a clock value ending in 123 gives 39123, so the range is
    // 39000 to 39999.
    return 39000 + static_cast<int>(QDateTime::currentMSecsSinceEpoch() % 1000);
}

QCoro::Task<int> WindowsXrayService::getLatency(const V2BoardNode &node)
{
    co_return co_await _testConnectivityReal(node);
}

// Starts a temporary core on two free ports, sends a request through its HTTP inbound and returns
// milliseconds, or 9999 on failure. Once the core has been launched, failures fall through to the
// shared clean-up instead of returning early, so the process is ended and the file removed on
// those paths too.
QCoro::Task<int> WindowsXrayService::_testConnectivityReal(const V2BoardNode &node)
{
    const Guard guard(this);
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
    const auto childEnd = m_platform.stopper->childEnd(); // read before any wait
    // Lives in the coroutine frame without a parent, so it can still be stopped below if the
    // service is destroyed during a wait.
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
        // Kept because processId() returns 0 after the exit, when the registry entry is removed.
        pid = core.processId();
        if (guard)
            m_platform.registry->add(pid, corePath);
        co_await QCoro::sleepFor(kTestCoreStartWait);
        if (guard && core.state() == QProcess::Running)
            result = co_await _probeViaHttpProxy(httpPort);
    }

    if (core.state() != QProcess::NotRunning) {
        requestEnd(core, childEnd);
        requestEnd(core, childEnd);
        if (!co_await waitForProcessFinished(&core, kProcessStopTimeout)) {
            core.kill();
            co_await waitForProcessFinished(&core, kProcessStopTimeout);
        }
    }
    if (guard && pid)
        m_platform.registry->remove(pid);
    QFile::remove(testFile);
    co_return result;
}

// The time covers connection set-up, the request and the whole body. Settings are read before the
// first wait and no member after it, so no Guard is needed.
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
    // abort() finishes the reply and so wakes the co_await; the flag tells that apart from a
    // completed exchange.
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
    // An HTTP error still shows that the route works: a 404 gives ContentNotFoundError (203),
    // above ContentAccessDenied (201), and counts. A refused connection (1) carries no status and
    // gives 9999.
    const bool complete = !timedOut && status.isValid()
        && (reply->error() == QNetworkReply::NoError
            || reply->error() >= QNetworkReply::ContentAccessDenied);
    reply->readAll();
    const auto elapsed = stopwatch.elapsed();
    // Handlers are cut before abort() so that none runs during teardown, and the reply is deleted
    // while its manager still exists.
    reply->disconnect();
    reply->abort();
    delete reply;
    co_return complete ? static_cast<int>(elapsed) : kLatencyUnreachable;
}
