// Measures, for a live loopback node, the latency the engine reports next to the time curl takes
// through the same test core, and the time from connect() returning to the first byte served
// through 127.0.0.1:10808. Needs v2ray and curl; everything runs on loopback.
//
//   bench_engine [RUNS]

#include "platform/process_runner.h"
#include "services/windows_xray_service.h"
#include "support/proxy_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <cstdio>

namespace {

// Works on a sorted copy and gives -1 for an empty list. With the default 10 runs it returns the
// sixth smallest value, the upper of the two middle ones.
double median(QList<double> values)
{
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One attempt, true only when the request ends without a network error. The manager is new each
// time, so no attempt can reuse a connection left by an earlier one.
QCoro::Task<bool> firstByteThroughLocalInbound(QUrl url)
{
    QNetworkAccessManager client;
    client.setProxy(QNetworkProxy(
        QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), WindowsXrayService::kLocalPort));
    QNetworkRequest request(url);
    // Ends an attempt that has stalled; otherwise the retry loop in run() could not get to its own
    // 10 s check.
    request.setTransferTimeout(3000);
    auto *reply = client.get(request);
    // Resumes when the reply has finished, so an attempt covers the whole answer.
    co_await reply;
    const bool ok = reply->error() == QNetworkReply::NoError;
    delete reply;
    co_return ok;
}

QCoro::Task<int> run(int runs)
{
    QTemporaryDir appData;
    // Has to precede the engine, so that anything it keeps under APPDATA goes into the temporary
    // directory.
    qputenv("APPDATA", appData.path().toUtf8());
    ProxyServer server({});
    if (!server.start()) {
        std::fprintf(stderr, "proxy server: %s\n", qPrintable(server.errorString()));
        co_return 1;
    }
    TargetServer probe(TargetServer::Mode::Https);
    TargetServer target(TargetServer::Mode::Http);
    if (!probe.start() || !target.start())
        co_return 1;

    auto settings = DeploymentSettings::defaults();
    settings.xrayPath = ProxyFixture::xrayStandinPath();
    // Points the engine's probe at the local HTTPS server; the CA file below is what lets its
    // certificate pass.
    settings.connectivityProbeHost
        = QString::fromLatin1(ProxyFixture::kProbeHost) + u':' + QString::number(probe.port());
    settings.extraCaFile = ProxyFixture::caCertificatePath();
    SystemProcessRunner runner;
    WindowsXrayService engine(settings, runner, HostPlatform::Linux);
    V2BoardNode node;
    node.url = server.shareLink(QStringLiteral("bench"));

    // 1. getLatency as the node drawer calls it (own test core each time).
    QList<double> engineLatency;
    // Strictly in sequence, so no two test cores compete for the processor.
    for (int i = 0; i < runs; ++i)
        engineLatency.append(co_await engine.getLatency(node));

    // 2. One test core kept running: the engine's probe and curl through the same port.
    const auto document = engine.builder()._generateXrayConfig(node);
    const int httpPort = WindowsXrayService::_getFreePort();
    // The first port is passed in so that the second one differs from it.
    const int socksPort = WindowsXrayService::_getFreePort({httpPort});
    const auto file = QDir(appData.path()).filePath(QStringLiteral("bench_test.json"));
    XrayPaths::writeDocument(
        file, XrayConfigBuilder::_withTestInbounds(*document, httpPort, socksPort));
    QProcess core;
    core.start(settings.xrayPath, {QStringLiteral("-config"), file});
    core.waitForStarted();
    // The process can be running before it listens, so wait for the port and not just for the
    // start.
    if (!ProxyFixture::waitForPort(static_cast<quint16>(httpPort)))
        co_return 1;
    // Half a second of rest, so that work left over from the core's start does not weigh on the
    // first measurements.
    co_await QCoro::sleepFor(std::chrono::milliseconds(500));
    QList<double> probeMs;
    QList<double> curlMs;
    const auto probeUrl = settings.connectivityProbeUrl().toString();
    for (int i = 0; i < runs; ++i) {
        // The probe and curl take turns in each round, so a slower spell of the machine touches
        // both series alike.
        probeMs.append(co_await engine._probeViaHttpProxy(httpPort));
        QProcess curl;
        // With the body discarded, standard output holds only curl's total time in seconds,
        // converted to milliseconds below.
        curl.start(QStringLiteral("curl"),
            {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                QStringLiteral("-w"), QStringLiteral("%{time_total}"), QStringLiteral("--cacert"),
                settings.extraCaFile, QStringLiteral("-x"),
                QStringLiteral("http://127.0.0.1:%1").arg(httpPort), probeUrl});
        // Skips the wait when curl failed to start, as its finished signal would then not come and
        // the full 15 s would pass.
        if (curl.state() != QProcess::NotRunning)
            co_await qCoro(&curl, &QProcess::finished, std::chrono::milliseconds(15000));
        curlMs.append(QString::fromLatin1(curl.readAllStandardOutput()).toDouble() * 1000.0);
    }
    core.terminate();
    core.waitForFinished(3000);

    // 3. connect() returning → first byte through 127.0.0.1:10808.
    QList<double> firstByte;
    const auto url
        = target.url(QString::fromLatin1(ProxyFixture::kTargetHost), QStringLiteral("/b"));
    // Capped at 5 rounds: 10 runs give 5 here, 3 runs give 3.
    for (int i = 0; i < std::min(runs, 5); ++i) {
        if (!co_await engine.connect(node))
            co_return 1;
        // Started after connect() has returned, so the time connecting takes is left out.
        QElapsedTimer clock;
        clock.start();
        // Tries first and looks at the clock only after a failure, then pauses 5 ms. After 10 s it
        // gives up, and the elapsed time is recorded all the same, so a node that never answered
        // shows as 10,000 ms or more.
        while (!co_await firstByteThroughLocalInbound(url) && clock.elapsed() < 10000)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        firstByte.append(double(clock.elapsed()));
        // Each round has to begin disconnected, or the next first byte could come through the
        // previous connection.
        co_await engine.disconnect();
    }

    std::printf("engine getLatency (own test core)      median %.1f ms over %d runs\n",
        median(engineLatency), runs);
    std::printf("engine probe through a running core    median %.1f ms\n", median(probeMs));
    std::printf("curl through the same core             median %.1f ms\n", median(curlMs));
    // Prints its own count because this series can be shorter than `runs`.
    std::printf("connect() returned -> first byte       median %.1f ms over %lld runs\n",
        median(firstByte), static_cast<long long>(firstByte.size()));
    co_return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qputenv("QT_LOGGING_RULES", "velmora.*.debug=false");
    // Text that is not a number converts to 0 and is raised to 1, so each series has at least one
    // value.
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 10;
    return QCoro::waitFor(run(runs));
}
