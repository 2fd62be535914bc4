// The engine's speed test as the node drawer runs it: 20 live loopback nodes (four real v2ray
// servers, VMess, VLESS, Shadowsocks and VMess over WebSocket, five named nodes each) and 5 dead
// ones (a server that was stopped), measured one after another. Then, for the live nodes, the same
// work by hand: write the node's test document, start the core, wait for its port, one curl.
// Needs v2ray and curl; everything runs on loopback.
//
//   bench_speed_test

#include "platform/process_runner.h"
#include "services/windows_xray_service.h"
#include "services/xray/xray_paths.h"
#include "support/proxy_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <cstdio>

namespace {

// Sorts its own copy, so the caller's order is kept. An even count gives the upper of the two
// middle values: {10, 20, 30, 40} gives 30. An empty list gives -1.
double median(QList<double> values)
{
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A coroutine so that it can await the engine. A setup step that fails ends it with 1, which
// main() passes on as the exit code.
QCoro::Task<int> run()
{
    QTemporaryDir appData;
    // Set before the engine exists, so that files placed under APPDATA land in this directory,
    // which is deleted when run() ends.
    qputenv("APPDATA", appData.path().toUtf8());
    const QList<ProxyServer::Options> kinds = {
        {ProxyServer::Kind::Vmess, ProxyServer::Security::None, ProxyServer::Network::Tcp},
        {ProxyServer::Kind::Vless, ProxyServer::Security::None, ProxyServer::Network::Tcp},
        {ProxyServer::Kind::Shadowsocks, ProxyServer::Security::None, ProxyServer::Network::Tcp},
        {ProxyServer::Kind::Vmess, ProxyServer::Security::None, ProxyServer::Network::Ws},
    };
    // Held by pointer, so a growing vector never moves a server that is already running.
    std::vector<std::unique_ptr<ProxyServer>> servers;
    for (const auto &options : kinds) {
        servers.push_back(std::make_unique<ProxyServer>(options));
        if (!servers.back()->start()) {
            std::fprintf(stderr, "proxy server: %s\n", qPrintable(servers.back()->errorString()));
            co_return 1;
        }
    }
    // Started and then stopped, so the links made from it below lead to a server that is no longer
    // running.
    ProxyServer dead({ProxyServer::Kind::Shadowsocks});
    if (!dead.start())
        co_return 1;
    dead.stop();

    QList<V2BoardNode> nodes;
    // The index modulo 4 deals the servers out in turn: nodes 0, 4, 8, 12 and 16 get the first
    // one, five nodes each. The live nodes have to come first in the list, as the second part
    // takes its first 20 entries.
    for (int i = 0; i < 20; ++i) {
        V2BoardNode node;
        node.name = QStringLiteral("live %1").arg(i + 1);
        node.url = servers.at(std::size_t(i) % servers.size())->shareLink(node.name);
        nodes.append(node);
    }
    for (int i = 0; i < 5; ++i) {
        V2BoardNode node;
        node.name = QStringLiteral("dead %1").arg(i + 1);
        node.url = dead.shareLink(node.name);
        nodes.append(node);
    }

    TargetServer probe(TargetServer::Mode::Https);
    if (!probe.start())
        co_return 1;
    auto settings = DeploymentSettings::defaults();
    settings.xrayPath = ProxyFixture::xrayStandinPath();
    // The probe goes to the local HTTPS server as "host:port", and the fixture's CA file set below
    // lets its certificate be verified.
    settings.connectivityProbeHost
        = QString::fromLatin1(ProxyFixture::kProbeHost) + u':' + QString::number(probe.port());
    settings.extraCaFile = ProxyFixture::caCertificatePath();
    SystemProcessRunner runner;
    WindowsXrayService engine(settings, runner, HostPlatform::Linux);

    // 1. The drawer's run: strictly one node after another.
    QList<double> liveWall, deadWall, liveLatency;
    int liveFailures = 0, deadAnswers = 0;
    QElapsedTimer total;
    total.start();
    for (const V2BoardNode &node : nodes) {
        QElapsedTimer one;
        one.start();
        // Awaited inside the loop, so a node starts only when the one before is done. The wall
        // time covers everything the call does; `latency` is just the number it reports.
        const int latency = co_await engine.getLatency(node);
        const double wall = double(one.nsecsElapsed()) / 1e6;
        if (node.name.startsWith(QStringLiteral("live"))) {
            liveWall.append(wall);
            // A result of 9999 or more is a failure. It still counts in the wall times but stays
            // out of the reported latencies, whose median covers successes only.
            if (latency >= 9999)
                ++liveFailures;
            else
                liveLatency.append(latency);
        } else {
            deadWall.append(wall);
            deadAnswers += latency < 9999 ? 1 : 0;
        }
    }
    const double totalMs = double(total.nsecsElapsed()) / 1e6;

    // 2. By hand for each live node: document, core, port, one curl, stop.
    QList<double> handWall, curlMs;
    const QString probeUrl = settings.connectivityProbeUrl().toString();
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer one;
        // The clock runs from building the document to removing the file, so the time by hand
        // includes stopping the core.
        one.start();
        const auto document = engine.builder()._generateXrayConfig(nodes.at(i));
        if (!document)
            co_return 1;
        const int httpPort = WindowsXrayService::_getFreePort();
        // Given the first port so that the two differ; neither is bound yet at this point.
        const int socksPort = WindowsXrayService::_getFreePort({httpPort});
        const QString file = QDir(appData.path()).filePath(QStringLiteral("hand_test.json"));
        XrayPaths::writeDocument(
            file, XrayConfigBuilder::_withTestInbounds(*document, httpPort, socksPort));
        QProcess core;
        core.start(settings.xrayPath, {QStringLiteral("-config"), file});
        core.waitForStarted();
        // A started process does not have its port open yet, and curl would be refused if it ran
        // before this.
        if (!ProxyFixture::waitForPort(quint16(httpPort)))
            co_return 1;
        QProcess curl;
        // The body goes to /dev/null, so standard output holds nothing but the total time in
        // seconds. The request passes through the core's HTTP port to the same URL as the engine's
        // probe.
        curl.start(QStringLiteral("curl"),
            {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                QStringLiteral("-w"), QStringLiteral("%{time_total}"), QStringLiteral("--cacert"),
                settings.extraCaFile, QStringLiteral("-x"),
                QStringLiteral("http://127.0.0.1:%1").arg(httpPort), probeUrl});
        // If curl could not be started it is not running, and waiting for its finished signal
        // would use up the full 15 s. Awaiting instead of blocking keeps the event loop alive
        // meanwhile.
        if (curl.state() != QProcess::NotRunning)
            co_await qCoro(&curl, &QProcess::finished, std::chrono::milliseconds(15000));
        // Seconds to milliseconds: "0.123" becomes 123. Output that is not a number counts as 0.
        curlMs.append(QString::fromLatin1(curl.readAllStandardOutput()).toDouble() * 1000.0);
        core.terminate();
        // The core has up to 3 s to exit before its document is removed and the next round writes
        // the same path.
        core.waitForFinished(3000);
        QFile::remove(file);
        handWall.append(double(one.nsecsElapsed()) / 1e6);
    }

    std::printf("speed test, 20 live + 5 dead nodes     total %.0f ms\n", totalMs);
    std::printf("live node, getLatency wall time        median %.0f ms (min %.0f, max %.0f), "
                "%d failed\n",
        median(liveWall), *std::min_element(liveWall.cbegin(), liveWall.cend()),
        *std::max_element(liveWall.cbegin(), liveWall.cend()), liveFailures);
    std::printf("live node, reported latency            median %.0f ms\n", median(liveLatency));
    // Dead nodes should not answer, so a count above 0 here means that the setup is not measuring
    // what it claims.
    std::printf("dead node, getLatency wall time        median %.0f ms, %d answered\n",
        median(deadWall), deadAnswers);
    std::printf("by hand: core start + port + one curl  median %.0f ms (curl alone %.0f ms)\n",
        median(handWall), median(curlMs));
    co_return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qputenv("QT_LOGGING_RULES", "velmora.*.debug=false");
    return QCoro::waitFor(run());
}
