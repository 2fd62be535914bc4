// The engine against a real core: the stand-in `xray` over Debian's v2ray, real proxy servers
// on loopback and a target only the proxy server can resolve.

#include "platform/process_runner.h"
#include "services/app_cleanup_service.h"
#include "services/vpn_service.h"
#include "services/windows_xray_service.h"
#include "support/local_proxy.h"
#include "support/proxy_fixture.h"
#include "support/status_printers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcoronetworkreply.h>

#include <csignal>
#include <memory>
#include <optional>

namespace {

// Signal 0 delivers nothing and only asks whether the pid can be signalled. The guard matters
// because corePid() is 0 without a core, and kill(0, 0) would address this process's own group and
// succeed. A child that has exited but was not yet reaped still counts as alive, so a false here
// also means that it was collected.
bool processAlive(qint64 pid)
{
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0;
}

// Builds the node from the server's own share link, so the engine has to parse the link as it
// would one from a panel; name and url are the only fields set.
V2BoardNode nodeFor(const ProxyServer &server, const QString &name)
{
    V2BoardNode node;
    node.name = name;
    node.url = server.shareLink(name);
    return node;
}

// Lets a test start a connect and act while it is still running: a QCoro task runs at once up to
// its first suspension and goes on from the event loop, even if the returned task is dropped. The
// node is taken by value because the caller's temporary is gone by then. `result` must outlive the
// coroutine; it stays empty until connect() has returned.
QCoro::Task<void> runConnect(
    WindowsXrayService *engine, V2BoardNode node, std::optional<bool> *result)
{
    *result = co_await engine->connect(node);
}

// The same for a switch, but through the facade, so that its fallback after a failed switch runs
// too.
QCoro::Task<void> runSwitch(VpnService *vpn, V2BoardNode node, std::optional<bool> *result)
{
    *result = co_await vpn->switchNode(node);
}

// A missing file reads as empty text, so a log that no tool has written to yet can still be
// compared or searched.
QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// The slots run in the order of their declaration and share the two target servers, the tool state
// folder and local port 10808. Each engine is local to its slot and has to let go of the port
// before the next one connects. Whatever a slot asserts about logs or tool state must therefore
// start from a baseline or from a removed file.
class TestEngineCore : public QObject
{
    Q_OBJECT

    QTemporaryDir m_appData;
    QTemporaryDir m_toolState;
    SystemProcessRunner m_runner;
    TargetServer m_target{TargetServer::Mode::Http};
    // The latency and connectivity checks go to this server over TLS, which is why settings() and
    // the environment name the fixture's CA certificate.
    TargetServer m_probe{TargetServer::Mode::Https};

    // Reads the probe's port, so it gives a usable address only after initTestCase() has started
    // m_probe.
    DeploymentSettings settings() const
    {
        auto s = DeploymentSettings::defaults();
        s.xrayPath = ProxyFixture::xrayStandinPath();
        s.connectivityProbeHost = QString::fromLatin1(ProxyFixture::kProbeHost) + u':'
            + QString::number(m_probe.port());
        s.extraCaFile = ProxyFixture::caCertificatePath();
        return s;
    }

    // Uses a host name that only the proxy server resolves: a fetch that went round the node would
    // fail at the lookup instead of passing unnoticed.
    QUrl targetUrl(const QString &path) const
    {
        return m_target.url(QString::fromLatin1(ProxyFixture::kTargetHost), path);
    }

    // Returns null after logging the reason when the server does not start; callers check the
    // pointer before they build an engine.
    std::unique_ptr<ProxyServer> startServer(ProxyServer::Kind kind)
    {
        ProxyServer::Options options;
        options.kind = kind;
        auto server = std::make_unique<ProxyServer>(options);
        if (!server->start()) {
            qWarning() << server->errorString();
            return nullptr;
        }
        return server;
    }

    // Proves the path from both ends: the target received the requests, and this server's access
    // log names the target. With two servers running, the log is what tells which one carried the
    // traffic. A failed check returns from this helper only; the calling slot goes on, already
    // marked as failed.
    void expectTrafficThrough(const ProxyServer &server, const QString &path)
    {
        // The target is shared by the slots, so its request list keeps growing. One fetch over
        // HTTP and one over SOCKS5 must add exactly two: from 4 requests to 6, for example.
        const auto before = m_target.requests().size();
        for (const auto type : {QNetworkProxy::HttpProxy, QNetworkProxy::Socks5Proxy}) {
            const auto fetched = QCoro::waitFor(LocalProxy::fetch(type, targetUrl(path)));
            QVERIFY2(fetched.status == 200, qPrintable(fetched.error + u'\n' + server.output()));
            QCOMPARE(fetched.body, m_target.body());
        }
        QCOMPARE(m_target.requests().size(), before + 2);
        QCOMPARE(m_target.requests().last().path, path);
        // Polled, since the server may write its log line after the reply has already arrived
        // here.
        QTRY_VERIFY2(server.accessLogContains(QString::fromLatin1(ProxyFixture::kTargetHost)),
            qPrintable(server.accessLog()));
    }

private Q_SLOTS:
    // Skips before anything is started when v2ray is missing. The environment is set before the
    // first engine exists, because the engine and the programs it starts read it later.
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariableIsSet("VELMORA_SOURCE_DIR"), "run through ctest");
        if (ProxyFixture::v2rayPath().isEmpty())
            QSKIP("v2ray is not installed (scripts/bootstrap.sh installs it)");
        QVERIFY(QFile::exists(ProxyFixture::xrayStandinPath()));
        QVERIFY(!LocalProxy::inboundOpen()); // port 10808 must be ours for this suite
        qputenv("APPDATA", m_appData.path().toUtf8());
        qputenv("VELMORA_TOOL_STATE", m_toolState.path().toUtf8());
        qputenv("PATH", qgetenv("VELMORA_SOURCE_DIR") + "/tests/support/bin:" + qgetenv("PATH"));
        qputenv("SSL_CERT_FILE", ProxyFixture::caCertificatePath().toUtf8());
        QVERIFY(m_target.start());
        QVERIFY(m_probe.start());
    }

    // The kind travels as an int, which needs no metatype registration; the test casts it back to
    // the enum.
    void connectCarriesTrafficAndDisconnectCleansUp_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("vmess") << int(ProxyServer::Kind::Vmess);
        QTest::newRow("vless") << int(ProxyServer::Kind::Vless);
        QTest::newRow("shadowsocks") << int(ProxyServer::Kind::Shadowsocks);
    }

    void connectCarriesTrafficAndDisconnectCleansUp()
    {
        QFETCH(int, kind);
        auto server = startServer(ProxyServer::Kind(kind));
        QVERIFY(server);
        WindowsXrayService engine(settings(), m_runner, HostPlatform::Linux);
        QVERIFY(QCoro::waitFor(engine.connect(nodeFor(*server, QStringLiteral("节点 A")))));
        // A connect that returned true means the core runs, not that the node was checked: the
        // status turns to connected only later, from the event loop, hence the timed wait further
        // down.
        QCOMPARE(engine.status(), XrayStatus::connecting);
        // Path and pid are copied while connected: _configPath() is empty after the disconnect,
        // and the checks that file and process are gone need the old values.
        const auto configPath = engine._configPath();
        QVERIFY(QFile::exists(configPath));
        // The mask covers the rights of group and others. With mode 0600 nothing is left after the
        // AND; with 0640 ReadGroup would remain and fail the check.
        const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
            | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        QVERIFY((QFile::permissions(configPath) & others) == 0); // it holds node credentials
        QTRY_COMPARE_WITH_TIMEOUT(engine.status(), XrayStatus::connected, 5000);
        QVERIFY(QCoro::waitFor(engine.getSystemProxyStatus()));
        const auto pid = engine.corePid();
        QVERIFY(pid > 0);

        expectTrafficThrough(*server, QStringLiteral("/through-the-node"));

        QVERIFY(QCoro::waitFor(engine.disconnect()));
        QCOMPARE(engine.status(), XrayStatus::disconnected);
        QVERIFY(!LocalProxy::inboundOpen());
        QVERIFY(!QFile::exists(configPath));
        QVERIFY(engine._configPath().isEmpty());
        QVERIFY(!QCoro::waitFor(engine.getSystemProxyStatus()));
        QVERIFY(!processAlive(pid));
    }

    // Two servers of different protocols, each with its own access log, so traffic after the
    // switch can be told apart from traffic before it.
    void switchingMovesTrafficWithoutTouchingTheProxy()
    {
        auto first = startServer(ProxyServer::Kind::Vmess);
        auto second = startServer(ProxyServer::Kind::Shadowsocks);
        QVERIFY(first && second);
        WindowsXrayService engine(settings(), m_runner, HostPlatform::Linux);
        QVERIFY(QCoro::waitFor(engine.connect(nodeFor(*first, QStringLiteral("one")))));
        QTRY_COMPARE_WITH_TIMEOUT(engine.status(), XrayStatus::connected, 5000);
        expectTrafficThrough(*first, QStringLiteral("/first"));
        const auto oldPid = engine.corePid();

        // The whole log is compared before and after: a single tool call during the switch, even
        // one setting the proxy to the same value, would add a line and fail.
        const auto callsBefore = readFile(m_toolState.filePath(QStringLiteral("calls.log")));
        QVERIFY(QCoro::waitFor(engine.switchNode(nodeFor(*second, QStringLiteral("two")))));
        QCOMPARE(readFile(m_toolState.filePath(QStringLiteral("calls.log"))), callsBefore);
        // Checked without polling: the old core has to be gone by the time switchNode() returns.
        QVERIFY(!processAlive(oldPid));
        QTRY_COMPARE_WITH_TIMEOUT(engine.status(), XrayStatus::connected, 5000);
        expectTrafficThrough(*second, QStringLiteral("/second"));
        QVERIFY(QCoro::waitFor(engine.disconnect()));
    }

    void aCoreThatDiesSwitchesTheProxyOffAndRemovesTheFile()
    {
        auto server = startServer(ProxyServer::Kind::Vless);
        QVERIFY(server);
        WindowsXrayService engine(settings(), m_runner, HostPlatform::Linux);
        // Declared after the engine it points to, so it is destroyed first.
        VpnService vpn(&engine);
        QCoro::waitFor(vpn.initialize());
        QVERIFY(QCoro::waitFor(vpn.connect(nodeFor(*server, QStringLiteral("v")))));
        QTRY_COMPARE_WITH_TIMEOUT(vpn.status(), VpnStatus::connected, 6000);
        QVERIFY(vpn.isConnected());
        QVERIFY(QCoro::waitFor(engine.getSystemProxyStatus()));
        const auto configPath = engine._configPath();
        const auto pid = engine.corePid();
        QVERIFY(pid > 0);
        ::kill(static_cast<pid_t>(pid), SIGKILL); // the core this test started
        // The exit is noticed through the event loop, so the status is polled. The clean-up goes
        // on after the status has changed, which is why the file and the proxy are checked only
        // once the engine is no longer busy.
        QTRY_COMPARE_WITH_TIMEOUT(engine.status(), XrayStatus::disconnected, 5000);
        // The user's traffic must not point at the dead port, and its credentials go too.
        QTRY_VERIFY_WITH_TIMEOUT(!engine.isBusy(), 5000);
        QVERIFY(!QFile::exists(configPath));
        QVERIFY(!QCoro::waitFor(engine.getSystemProxyStatus()));
        // Only the start of the message is fixed; the exit code reported after a kill is left
        // open.
        QVERIFY2(engine.lastError().startsWith(QStringLiteral("Xray进程退出，代码: ")),
            qPrintable(engine.lastError()));
        QCOMPARE(vpn.lastError(), engine.lastError());
        QTRY_COMPARE_WITH_TIMEOUT(vpn.status(), VpnStatus::disconnected, 3000);
        QVERIFY(!vpn.isConnected());
        // Disconnecting when the core is already gone still reports success.
        QVERIFY(QCoro::waitFor(vpn.disconnect()));
        QVERIFY(!QCoro::waitFor(engine.getSystemProxyStatus()));
    }

    void aCoreThatEndsDuringTheStartWaitFailsTheConnect()
    {
        // Drops the proxy state earlier slots left behind, so the later check speaks of this
        // connect alone.
        QFile::remove(m_toolState.filePath(QStringLiteral("gsettings")));
        WindowsXrayService engine(settings(), m_runner, HostPlatform::Linux);
        VpnService vpn(&engine);
        QCoro::waitFor(vpn.initialize());
        V2BoardNode node;
        node.url = QStringLiteral(
            "vless://0b1c2d3e-0000-4000-8000-000000000001@127.0.0.1:1?security=reality&"
            "type=tcp&pbk=abc#r");
        // The stand-in refuses REALITY documents as Xray refuses a bad one: exit 23.
        QVERIFY(!QCoro::waitFor(vpn.connect(node)));
        QCOMPARE(engine.status(), XrayStatus::error);
        QVERIFY(!QCoro::waitFor(engine.getSystemProxyStatus())); // never pointed at it
        QCOMPARE(engine.corePid(), 0);
        // The reason is the core's own last error line, without the node's user id.
        const auto reason = vpn.lastError();
        // This wording, with 已, belongs to a core that ends within the start wait; one that dies
        // after connecting is reported without it, as the test above expects. Code 23 and the
        // core's own text follow the prefix.
        QVERIFY2(reason.startsWith(QStringLiteral("Xray进程已退出，代码: 23: xray stand-in: ")),
            qPrintable(reason));
        QVERIFY2(reason.contains(QStringLiteral("reality")), qPrintable(reason));
        QVERIFY(!reason.contains(QStringLiteral("0b1c2d3e-0000-4000-8000-000000000001")));
        QVERIFY(QCoro::waitFor(engine.disconnect()));
        // A disconnect clears the error of the failed connect, even though there was no core left
        // to stop.
        QVERIFY(engine.lastError().isEmpty());
    }

    // What closing the window, the end of the session and the exit host all run: the clean-up,
    // arriving at each moment of a connect.
    void cleanupDuringAConnectLeavesNothing_data()
    {
        QTest::addColumn<int>("moment");
        QTest::newRow("core started, start wait") << 0;
        QTest::newRow("proxy on, first check not yet") << 1;
        QTest::newRow("connected") << 2;
    }

    void cleanupDuringAConnectLeavesNothing()
    {
        QFETCH(int, moment);
        // Emptied because the check for moment 0 searches the whole log, where an earlier slot's
        // proxy switch would otherwise be found.
        QFile::remove(m_toolState.filePath(QStringLiteral("calls.log")));
        auto server = startServer(ProxyServer::Kind::Vless);
        QVERIFY(server);
        WindowsXrayService engine(settings(), m_runner, HostPlatform::Linux);
        // A long start wait: the clean-up surely lands in it, and must not wait it out.
        if (moment == 0)
            engine.setCoreStartWait(std::chrono::seconds(20));
        AppCleanupService cleanup(engine);
        // Three states: empty while the connect is still running, then true or false as it
        // returned.
        std::optional<bool> connected;
        runConnect(&engine, nodeFor(*server, QStringLiteral("c")), &connected);
        switch (moment) {
        case 0:
            QTRY_VERIFY_WITH_TIMEOUT(engine.corePid() > 0, 5000);
            QTRY_VERIFY_WITH_TIMEOUT(
                LocalProxy::inboundOpen(), 5000); // the core serves, still waiting
            QVERIFY(!connected);
            break;
        case 1:
            // The connect has returned but the first check has not: the value is set while the
            // status is still connecting.
            QTRY_VERIFY_WITH_TIMEOUT(connected.has_value(), 5000);
            QVERIFY(*connected);
            QCOMPARE(engine.status(), XrayStatus::connecting);
            break;
        default:
            QTRY_COMPARE_WITH_TIMEOUT(engine.status(), XrayStatus::connected, 6000);
            break;
        }
        const auto pid = engine.corePid();
        const auto configPath = engine._configPath();
        QVERIFY(pid > 0);

        QElapsedTimer took;
        took.start();
        QCoro::waitFor(cleanup.cleanupOnExit());
        // For moment 0 the start wait is 20 seconds, so a clean-up that waited it out would go far
        // past this bound.
        QVERIFY2(took.elapsed() < 3000, qPrintable(QString::number(took.elapsed())));
        QVERIFY(connected.has_value()); // the connect has let go before the clean-up ended
        // At moment 0 the clean-up interrupts the connect, which must then return false; at
        // moments 1 and 2 it had already returned true.
        QCOMPARE(*connected, moment != 0);
        QCOMPARE(engine.status(), XrayStatus::disconnected);
        QVERIFY(!processAlive(pid));
        QVERIFY(!LocalProxy::inboundOpen());
        QVERIFY(!QFile::exists(configPath));
        QVERIFY(!QCoro::waitFor(engine.getSystemProxyStatus()));
        // Only at moment 0 must the proxy never have been switched on; at the later moments the
        // log rightly holds that call. The mode is looked for with and without quotes.
        if (moment == 0) {
            const auto calls = readFile(m_toolState.filePath(QStringLiteral("calls.log")));
            QVERIFY2(!calls.contains(QStringLiteral("mode 'manual'"))
                    && !calls.contains(QStringLiteral("mode manual")),
                qPrintable(calls));
        }
        // Nothing of the connect comes back later either.
        QTest::qWait(300);
        QCOMPARE(engine.status(), XrayStatus::disconnected);
        QVERIFY(!QCoro::waitFor(engine.getSystemProxyStatus()));
    }

    void cleanupDuringASwitchDoesNotReconnect()
    {
        auto first = startServer(ProxyServer::Kind::Vless);
        auto second = startServer(ProxyServer::Kind::Vmess);
        QVERIFY(first && second);
        WindowsXrayService engine(settings(), m_runner, HostPlatform::Linux);
        VpnService vpn(&engine);
        QCoro::waitFor(vpn.initialize());
        AppCleanupService cleanup(engine);
        QVERIFY(QCoro::waitFor(vpn.connect(nodeFor(*first, QStringLiteral("one")))));
        QTRY_COMPARE_WITH_TIMEOUT(engine.status(), XrayStatus::connected, 6000);
        const auto oldPid = engine.corePid();

        // The switch sits in its start wait when the clean-up comes.
        engine.setCoreStartWait(std::chrono::seconds(20));
        std::optional<bool> switched;
        runSwitch(&vpn, nodeFor(*second, QStringLiteral("two")), &switched);
        // Both conditions are needed: the pid can be 0 between the two cores, which also differs
        // from oldPid.
        QTRY_VERIFY_WITH_TIMEOUT(engine.corePid() > 0 && engine.corePid() != oldPid, 5000);
        const auto newPid = engine.corePid();
        QCoro::waitFor(cleanup.cleanupOnExit());
        QTRY_VERIFY_WITH_TIMEOUT(switched.has_value(), 3000);
        QVERIFY(!*switched);
        // The facade's fallback (disconnect, then connect) must not bring a core back.
        QTest::qWait(300);
        QCOMPARE(engine.corePid(), 0);
        QVERIFY(!engine.isBusy());
        QVERIFY(!processAlive(oldPid));
        QVERIFY(!processAlive(newPid));
        QCOMPARE(engine.status(), XrayStatus::disconnected);
        QVERIFY(!QCoro::waitFor(engine.getSystemProxyStatus()));
        QVERIFY(!LocalProxy::inboundOpen());
    }

    // Measures the same node twice, with its server running and then stopped, so the server is the
    // only thing that changes. No connect comes before it: the measurement runs a test core of its
    // own.
    void latencyOfLiveAndDeadNodes()
    {
        auto server = startServer(ProxyServer::Kind::Vmess);
        QVERIFY(server);
        WindowsXrayService engine(settings(), m_runner, HostPlatform::Linux);
        const auto node = nodeFor(*server, QStringLiteral("live"));
        const int live = QCoro::waitFor(engine.getLatency(node));
        QVERIFY2(
            live > 0 && live < 5000, qPrintable(QString::number(live) + u'\n' + server->output()));
        // The probe's host in the server's log shows that the measurement went through the node
        // and not straight to the probe.
        QVERIFY(server->accessLogContains(QString::fromLatin1(ProxyFixture::kProbeHost)));
        QVERIFY(!m_probe.requests().isEmpty());
        QCOMPARE(m_probe.requests().last().path, QStringLiteral("/generate_204"));

        server->stop();
        // 9999 is the value for a node that could not be reached, not a measured time.
        QCOMPARE(QCoro::waitFor(engine.getLatency(node)), 9999);

        const QDir config(engine.paths()._resolveConfigDir());
        // Covers both measurements: the configuration of a test core has to be removed after a
        // failure as well.
        QVERIFY(config.entryList({QStringLiteral("xray_test_*")}, QDir::Files).isEmpty());
        // Every test core was recorded and is gone again.
        QVERIFY(!QFile::exists(config.filePath(QStringLiteral("cores.pid"))));
        QVERIFY(!LocalProxy::inboundOpen());
    }

    void windowsToolsAroundARealCore()
    {
        auto server = startServer(ProxyServer::Kind::Vmess);
        QVERIFY(server);
        QFile::remove(m_toolState.filePath(QStringLiteral("calls.log")));
        WindowsXrayService engine(settings(), m_runner, HostPlatform::Windows);
        QVERIFY(QCoro::waitFor(engine.connect(nodeFor(*server, QStringLiteral("w")))));
        QTRY_COMPARE_WITH_TIMEOUT(engine.status(), XrayStatus::connected, 5000);
        QVERIFY(QCoro::waitFor(engine.getSystemProxyStatus()));
        expectTrafficThrough(*server, QStringLiteral("/windows"));
        QVERIFY(QCoro::waitFor(engine.disconnect()));
        QVERIFY(!LocalProxy::inboundOpen());
        const auto key = QString::fromLatin1(
            R"(HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings)");
        // In order: three commands from the connect, the query from getSystemProxyStatus(), then
        // three from the disconnect, which ends the cores before it switches the proxy off. The
        // log joins arguments with spaces, so the key stands without quotes despite the space in
        // it.
        const QStringList expected{
            QStringLiteral("reg add %1 /v ProxyEnable /t REG_DWORD /d 1 /f").arg(key),
            QStringLiteral("reg add %1 /v ProxyServer /t REG_SZ /d 127.0.0.1:10808 /f").arg(key),
            QStringLiteral("rundll32 wininet.dll,InternetSetOptionW 0 39 0 0"),
            QStringLiteral("reg query %1 /v ProxyEnable").arg(key),
            QStringLiteral("taskkill /F /IM xray.exe"),
            QStringLiteral("reg add %1 /v ProxyEnable /t REG_DWORD /d 0 /f").arg(key),
            QStringLiteral("rundll32 wininet.dll,InternetSetOptionW 0 39 0 0"),
        };
        // Read before the status is asked again below, since that call would add another query
        // line to the log.
        const auto log = readFile(m_toolState.filePath(QStringLiteral("calls.log")));
        QCOMPARE(log.split(u'\n', Qt::SkipEmptyParts), expected);
        QVERIFY(!QCoro::waitFor(engine.getSystemProxyStatus()));
        // The disconnect only sets ProxyEnable to 0; the server address stays stored.
        QVERIFY(readFile(m_toolState.filePath(QStringLiteral("reg")))
                    .contains(QStringLiteral("ProxyServer|REG_SZ|127.0.0.1:10808")));
    }
};

// Supplies main() with a QCoreApplication: an event loop for the timers, sockets and coroutines,
// without a display. The moc include after it is needed because the Q_OBJECT class is defined in
// this .cpp file.
QTEST_GUILESS_MAIN(TestEngineCore)
#include "tst_engine_core.moc"
