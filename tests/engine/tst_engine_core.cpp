// The engine against a real core: the stand-in `xray` over Debian's v2ray, real proxy servers
// on loopback and a target only the proxy server can resolve.

#include "platform/process_runner.h"
#include "services/vpn_service.h"
#include "services/windows_xray_service.h"
#include "support/proxy_fixture.h"
#include "support/status_printers.h"

#include <QDir>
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

namespace {

struct Fetched
{
    int status = 0;
    QByteArray body;
    QString error;
};

QCoro::Task<Fetched> fetchThrough(QNetworkProxy::ProxyType type, QUrl url)
{
    QNetworkAccessManager client;
    client.setProxy(
        QNetworkProxy(type, QStringLiteral("127.0.0.1"), WindowsXrayService::kLocalPort));
    QNetworkRequest request(url);
    request.setTransferTimeout(8000);
    auto *reply = client.get(request);
    co_await reply;
    Fetched fetched;
    fetched.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    fetched.body = reply->readAll();
    fetched.error = reply->errorString();
    delete reply;
    co_return fetched;
}

bool localInboundOpen()
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, WindowsXrayService::kLocalPort);
    return socket.waitForConnected(1000);
}

bool processAlive(qint64 pid)
{
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0;
}

V2BoardNode nodeFor(const ProxyServer &server, const QString &name)
{
    V2BoardNode node;
    node.name = name;
    node.url = server.shareLink(name);
    return node;
}

QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class TestEngineCore : public QObject
{
    Q_OBJECT

    QTemporaryDir m_appData;
    QTemporaryDir m_toolState;
    SystemProcessRunner m_runner;
    TargetServer m_target{TargetServer::Mode::Http};
    TargetServer m_probe{TargetServer::Mode::Https};

    DeploymentSettings settings() const
    {
        auto s = DeploymentSettings::defaults();
        s.xrayPath = ProxyFixture::xrayStandinPath();
        s.connectivityProbeHost = QString::fromLatin1(ProxyFixture::kProbeHost) + u':'
            + QString::number(m_probe.port());
        s.extraCaFile = ProxyFixture::caCertificatePath();
        return s;
    }

    QUrl targetUrl(const QString &path) const
    {
        return m_target.url(QString::fromLatin1(ProxyFixture::kTargetHost), path);
    }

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

    void expectTrafficThrough(const ProxyServer &server, const QString &path)
    {
        const auto before = m_target.requests().size();
        for (const auto type : {QNetworkProxy::HttpProxy, QNetworkProxy::Socks5Proxy}) {
            const auto fetched = QCoro::waitFor(fetchThrough(type, targetUrl(path)));
            QVERIFY2(fetched.status == 200, qPrintable(fetched.error + u'\n' + server.output()));
            QCOMPARE(fetched.body, m_target.body());
        }
        QCOMPARE(m_target.requests().size(), before + 2);
        QCOMPARE(m_target.requests().last().path, path);
        QTRY_VERIFY2(server.accessLogContains(QString::fromLatin1(ProxyFixture::kTargetHost)),
            qPrintable(server.accessLog()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariableIsSet("VELMORA_SOURCE_DIR"), "run through ctest");
        if (ProxyFixture::v2rayPath().isEmpty())
            QSKIP("v2ray is not installed (scripts/bootstrap.sh installs it)");
        QVERIFY(QFile::exists(ProxyFixture::xrayStandinPath()));
        QVERIFY(!localInboundOpen()); // port 10808 must be ours for this suite
        qputenv("APPDATA", m_appData.path().toUtf8());
        qputenv("VELMORA_TOOL_STATE", m_toolState.path().toUtf8());
        qputenv("PATH", qgetenv("VELMORA_SOURCE_DIR") + "/tests/support/bin:" + qgetenv("PATH"));
        qputenv("SSL_CERT_FILE", ProxyFixture::caCertificatePath().toUtf8());
        QVERIFY(m_target.start());
        QVERIFY(m_probe.start());
    }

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
        QCOMPARE(engine.status(), XrayStatus::connecting);
        const auto configPath = engine._configPath();
        QVERIFY(QFile::exists(configPath));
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
        QVERIFY(!localInboundOpen());
        QVERIFY(!QFile::exists(configPath));
        QVERIFY(engine._configPath().isEmpty());
        QVERIFY(!QCoro::waitFor(engine.getSystemProxyStatus()));
        QVERIFY(!processAlive(pid));
    }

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

        const auto callsBefore = readFile(m_toolState.filePath(QStringLiteral("calls.log")));
        QVERIFY(QCoro::waitFor(engine.switchNode(nodeFor(*second, QStringLiteral("two")))));
        QCOMPARE(readFile(m_toolState.filePath(QStringLiteral("calls.log"))), callsBefore);
        QVERIFY(!processAlive(oldPid));
        QTRY_COMPARE_WITH_TIMEOUT(engine.status(), XrayStatus::connected, 5000);
        expectTrafficThrough(*second, QStringLiteral("/second"));
        QVERIFY(QCoro::waitFor(engine.disconnect()));
    }

    void aCoreThatDiesTurnsTheStatusDisconnected()
    {
        auto server = startServer(ProxyServer::Kind::Vless);
        QVERIFY(server);
        WindowsXrayService engine(settings(), m_runner, HostPlatform::Linux);
        VpnService vpn(&engine);
        QCoro::waitFor(vpn.initialize());
        QVERIFY(QCoro::waitFor(vpn.connect(nodeFor(*server, QStringLiteral("v")))));
        QTRY_COMPARE_WITH_TIMEOUT(vpn.status(), VpnStatus::connected, 6000);
        QVERIFY(vpn.isConnected());
        const auto pid = engine.corePid();
        QVERIFY(pid > 0);
        ::kill(static_cast<pid_t>(pid), SIGKILL); // the core this test started
        QTRY_COMPARE_WITH_TIMEOUT(engine.status(), XrayStatus::disconnected, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(vpn.status(), VpnStatus::disconnected, 3000);
        QVERIFY(!vpn.isConnected());
        // The proxy stays on until a disconnect, which then switches it off.
        QVERIFY(QCoro::waitFor(engine.getSystemProxyStatus()));
        QVERIFY(QCoro::waitFor(vpn.disconnect()));
        QVERIFY(!QCoro::waitFor(engine.getSystemProxyStatus()));
    }

    void aRejectedDocumentStillCountsAsStarted()
    {
        WindowsXrayService engine(settings(), m_runner, HostPlatform::Linux);
        V2BoardNode node;
        node.url = QStringLiteral(
            "vless://0b1c2d3e-0000-4000-8000-000000000001@127.0.0.1:1?security=reality&"
            "type=tcp&pbk=abc#r");
        QVERIFY(QCoro::waitFor(engine.connect(node)));
        QTRY_COMPARE_WITH_TIMEOUT(engine.status(), XrayStatus::disconnected, 3000);
        QVERIFY(QCoro::waitFor(engine.disconnect()));
    }

    void latencyOfLiveAndDeadNodes()
    {
        auto server = startServer(ProxyServer::Kind::Vmess);
        QVERIFY(server);
        WindowsXrayService engine(settings(), m_runner, HostPlatform::Linux);
        const auto node = nodeFor(*server, QStringLiteral("live"));
        const int live = QCoro::waitFor(engine.getLatency(node));
        QVERIFY2(
            live > 0 && live < 5000, qPrintable(QString::number(live) + u'\n' + server->output()));
        QVERIFY(server->accessLogContains(QString::fromLatin1(ProxyFixture::kProbeHost)));
        QVERIFY(!m_probe.requests().isEmpty());
        QCOMPARE(m_probe.requests().last().path, QStringLiteral("/generate_204"));

        server->stop();
        QCOMPARE(QCoro::waitFor(engine.getLatency(node)), 9999);

        const QDir config(engine.paths()._resolveConfigDir());
        QVERIFY(config.entryList({QStringLiteral("xray_test_*")}, QDir::Files).isEmpty());
        // Every test core was recorded and is gone again.
        QVERIFY(!QFile::exists(config.filePath(QStringLiteral("cores.pid"))));
        QVERIFY(!localInboundOpen());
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
        QVERIFY(!localInboundOpen());
        const auto key = QString::fromLatin1(
            R"(HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings)");
        const QStringList expected{
            QStringLiteral("reg add %1 /v ProxyEnable /t REG_DWORD /d 1 /f").arg(key),
            QStringLiteral("reg add %1 /v ProxyServer /t REG_SZ /d 127.0.0.1:10808 /f").arg(key),
            QStringLiteral("rundll32 wininet.dll,InternetSetOptionW 0 39 0 0"),
            QStringLiteral("reg query %1 /v ProxyEnable").arg(key),
            QStringLiteral("taskkill /F /IM xray.exe"),
            QStringLiteral("reg add %1 /v ProxyEnable /t REG_DWORD /d 0 /f").arg(key),
            QStringLiteral("rundll32 wininet.dll,InternetSetOptionW 0 39 0 0"),
        };
        const auto log = readFile(m_toolState.filePath(QStringLiteral("calls.log")));
        QCOMPARE(log.split(u'\n', Qt::SkipEmptyParts), expected);
        QVERIFY(!QCoro::waitFor(engine.getSystemProxyStatus()));
        QVERIFY(readFile(m_toolState.filePath(QStringLiteral("reg")))
                    .contains(QStringLiteral("ProxyServer|REG_SZ|127.0.0.1:10808")));
    }
};

QTEST_GUILESS_MAIN(TestEngineCore)
#include "tst_engine_core.moc"
