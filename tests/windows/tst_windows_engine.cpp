// The engine on Windows, for real: the stand-in xray.exe over Debian's v2ray built for Windows,
// a VMess server on loopback, the proxy values in Wine's registry and `taskkill` ending the core.

#include "platform/process_runner.h"
#include "services/windows_xray_service.h"
#include "support/local_proxy.h"
#include "support/proxy_fixture.h"
#include "support/status_printers.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcoronetworkreply.h>

#include <memory>
#include <optional>

namespace {

// Connects a WindowsXrayService to a VMess server started in the test and judges the result from
// outside the engine: the registry through `reg`, fetches through the local proxy to m_target, and
// the exit code of `taskkill`. One test ends the connection with disconnect(), the other by
// killing the core. Both rely on initTestCase() having found the inbound port free, and both must
// leave it free and the proxy switched off for whatever runs next.
constexpr auto kInternetSettings
    = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// The data of one value of Internet Settings as `reg query` prints it, or nothing.
std::optional<QString> proxyValue(const QString &name)
{
    QProcess reg;
    reg.start(QStringLiteral("reg"),
        {QStringLiteral("query"), QString::fromLatin1(kInternetSettings), QStringLiteral("/v"),
            name});
    if (!reg.waitForFinished(30000) || reg.exitCode() != 0)
        return std::nullopt;
    const auto output = QString::fromLocal8Bit(reg.readAllStandardOutput());
    for (const auto &line : output.split(QLatin1Char('\n'))) {
        // Columns are parted by at least two blanks or a tab, so a single space inside a field
        // does not split it. "    ProxyEnable    REG_DWORD    0x1" gives three fields, the last
        // "0x1"; the key's own heading line gives too few and is passed over.
        const auto fields = line.trimmed().split(QRegularExpression(QStringLiteral("\\s{2,}|\\t")));
        if (fields.size() >= 3 && fields[0].compare(name, Qt::CaseInsensitive) == 0)
            return fields[2].trimmed();
    }
    return std::nullopt;
}

// `taskkill /F /IM xray.exe`: 0 when it ended at least one, 128 when there was none.
int taskkillCores()
{
    QProcess taskkill;
    taskkill.start(QStringLiteral("taskkill"),
        {QStringLiteral("/F"), QStringLiteral("/IM"), QStringLiteral("xray.exe")});
    // -1 covers a start that failed and a timeout, so neither can pass for the 0 or 128 the tests
    // expect. The match is by image name: an xray.exe not started by this suite would be ended
    // too.
    return taskkill.waitForFinished(30000) ? taskkill.exitCode() : -1;
}

} // namespace

class TestWindowsEngine : public QObject
{
    Q_OBJECT

    QTemporaryDir m_appData;
    SystemProcessRunner m_runner;
    TargetServer m_target{TargetServer::Mode::Http};

    DeploymentSettings settings() const
    {
        auto s = DeploymentSettings::defaults();
        s.xrayPath = ProxyFixture::xrayStandinPath();
        return s;
    }

    std::unique_ptr<ProxyServer> startVmessServer()
    {
        ProxyServer::Options options;
        options.kind = ProxyServer::Kind::Vmess;
        auto server = std::make_unique<ProxyServer>(options);
        if (!server->start()) {
            qWarning() << server->errorString();
            return nullptr;
        }
        return server;
    }

    static V2BoardNode nodeFor(const ProxyServer &server)
    {
        V2BoardNode node;
        node.name = QStringLiteral("节点 W");
        node.url = server.shareLink(node.name);
        return node;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A skip or failure in initTestCase() keeps the test functions from running at all.
        if (ProxyFixture::v2rayPath().isEmpty())
            QSKIP("v2ray.exe is not on PATH (scripts/test-windows.sh puts it there)");
        QVERIFY2(QFile::exists(ProxyFixture::xrayStandinPath()),
            qPrintable(ProxyFixture::xrayStandinPath()));
        QVERIFY(!LocalProxy::inboundOpen()); // port 10808 must be ours for this suite
        // Set before the first engine exists: the change reaches only later lookups in this
        // process and programs started after it.
        qputenv("APPDATA", m_appData.path().toUtf8());
        QVERIFY(m_target.start());
    }

    void connectSetsTheRegistryCarriesTrafficAndDisconnectRestores()
    {
        auto server = startVmessServer();
        QVERIFY(server);
        // Declared after the server and so destroyed before it, also when a failed QVERIFY leaves
        // the function early.
        WindowsXrayService engine(settings(), m_runner, HostPlatform::Windows);
        QVERIFY(QCoro::waitFor(engine.connect(nodeFor(*server))));
        // A true result from connect() is not taken as connected yet; the status gets up to 15
        // seconds to follow.
        QTRY_COMPARE_WITH_TIMEOUT(engine.status(), XrayStatus::connected, 15000);
        QCOMPARE(proxyValue(QStringLiteral("ProxyEnable")), QStringLiteral("0x1"));
        QCOMPARE(proxyValue(QStringLiteral("ProxyServer")), QStringLiteral("127.0.0.1:10808"));
        QVERIFY(QCoro::waitFor(engine.getSystemProxyStatus()));

        const auto url = m_target.url(
            QString::fromLatin1(ProxyFixture::kTargetHost), QStringLiteral("/through-wine"));
        for (const auto type : {QNetworkProxy::HttpProxy, QNetworkProxy::Socks5Proxy}) {
            const auto fetched = QCoro::waitFor(LocalProxy::fetch(type, url));
            QVERIFY2(fetched.status == 200, qPrintable(fetched.error + u'\n' + server->output()));
            QCOMPARE(fetched.body, m_target.body());
        }
        // The target itself saw the path, so the answer was not made up on the way.
        QCOMPARE(m_target.requests().last().path, QStringLiteral("/through-wine"));

        QVERIFY(QCoro::waitFor(engine.disconnect()));
        QCOMPARE(engine.status(), XrayStatus::disconnected);
        QCOMPARE(proxyValue(QStringLiteral("ProxyEnable")), QStringLiteral("0x0"));
        QVERIFY(!LocalProxy::inboundOpen());
        // No core is left: taskkill finds none.
        QCOMPARE(taskkillCores(), 128);
    }

    void aCoreKilledFromOutsideSwitchesTheProxyOff()
    {
        auto server = startVmessServer();
        QVERIFY(server);
        WindowsXrayService engine(settings(), m_runner, HostPlatform::Windows);
        QVERIFY(QCoro::waitFor(engine.connect(nodeFor(*server))));
        QTRY_COMPARE_WITH_TIMEOUT(engine.status(), XrayStatus::connected, 15000);
        QCOMPARE(proxyValue(QStringLiteral("ProxyEnable")), QStringLiteral("0x1"));

        QCOMPARE(taskkillCores(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(engine.status(), XrayStatus::disconnected, 15000);
        // The status can change while the engine is still cleaning up. The registry is read once,
        // without a retry, so it has to wait until the engine is idle or it might still find 0x1.
        QTRY_VERIFY_WITH_TIMEOUT(!engine.isBusy(), 15000);
        QCOMPARE(proxyValue(QStringLiteral("ProxyEnable")), QStringLiteral("0x0"));
        // v2ray went with the stand-in: nothing listens on the inbound.
        QTRY_VERIFY_WITH_TIMEOUT(!LocalProxy::inboundOpen(), 10000);
        // Disconnecting after the core has already gone must still report success.
        QVERIFY(QCoro::waitFor(engine.disconnect()));
    }
};

QTEST_GUILESS_MAIN(TestWindowsEngine)
#include "tst_windows_engine.moc"
