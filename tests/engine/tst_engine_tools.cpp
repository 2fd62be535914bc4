// The engine's tool invocations and state rules, driven in Windows mode through a recording
// process seam (no core runs here; tests/engine/tst_engine_core.cpp runs real ones).

#include "platform/system_proxy.h"
#include "services/app_cleanup_service.h"
#include "services/method_channel.h"
#include "services/platform_channel_service.h"
#include "services/vpn_service.h"
#include "services/windows_xray_service.h"
#include "support/recording_process_runner.h"
#include "support/status_printers.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Filled only while captureMessages is the installed message handler. It outlives a single data
// row, so connectRefusals empties it before each connect.
QStringList g_messages;

// Drops the type and context and keeps the bare text, so a test can compare whole log lines. While
// it is installed, messages do not reach the normal output. It appends without a lock, so it
// relies on messages coming from one thread.
void captureMessages(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_messages.append(message);
}

// Sets only the name and the link; the other fields keep their defaults. An empty link gives a
// node that cannot be turned into a configuration.
V2BoardNode nodeWithLink(const QString &link)
{
    V2BoardNode node;
    node.name = QStringLiteral("n");
    node.url = link;
    return node;
}

// facadeNamesWhyAConnectFailed searches error texts for the first group of this id, 0b1c2d3e.
// Change both together, or that check passes without testing anything.
const QString kVless = QStringLiteral(
    "vless://0b1c2d3e-0000-4000-8000-000000000001@127.0.0.1:20802?security=&type=tcp#A");

} // namespace

// Each test builds its own engine as a local over the shared runner, so the engine is gone before
// the runner is reset for the next test. What a test proves is mostly read from the runner
// afterwards: which programs were asked for, in what order, and what the simulated registry holds.
class TestEngineTools : public QObject
{
    Q_OBJECT

    QTemporaryDir m_appData;
    // Holds the fake core and, in two tests, a stop script beside it. The engine looks for the
    // script in the core's folder, so a leftover script would change later disconnects.
    QTemporaryDir m_coreDir;
    // Its registry maps a value name to a pair of type and text, for example ProxyEnable to
    // REG_DWORD and "1". Tests seed it before a call and read the second half of the pair after
    // it.
    RecordingProcessRunner m_runner;

    DeploymentSettings settings(const QString &corePath) const
    {
        auto s = DeploymentSettings::defaults();
        s.xrayPath = corePath;
        return s;
    }
    QString fakeCore() const { return m_coreDir.filePath(QStringLiteral("xray.exe")); }

private Q_SLOTS:
    void initTestCase()
    {
        // connectRefusals checks logged lines, so debug output of these categories must not be
        // filtered out.
        QLoggingCategory::setFilterRules(QStringLiteral("velmora.*.debug=true"));
        QVERIFY(m_appData.isValid());
        // Set before any test builds an engine, so that a path derived from APPDATA falls in the
        // temporary directory and not in the user's own profile.
        qputenv("APPDATA", m_appData.path().toUtf8());
        QFile core(fakeCore());
        // Opening for writing is enough to create the file. It stays empty: the core is found by
        // its path but cannot be run, which the failed-connect tests depend on.
        QVERIFY(core.open(QIODevice::WriteOnly));
    }

    // Runs before every test function and every data row. The recorded calls, the registry and the
    // script are each reset, because the runner and the core folder are shared.
    void init()
    {
        m_runner.clear();
        m_runner.registry.clear();
        m_runner.setScript({});
        // stopScriptRunsFirstInTheCoresFolder leaves its script behind. Without this removal,
        // later disconnects would start with cmd and the expected program lists would not match.
        QFile::remove(m_coreDir.filePath(QStringLiteral("stop_xray.bat")));
    }

    void disconnectWhileNothingRuns()
    {
        WindowsXrayService engine(settings(fakeCore()), m_runner, HostPlatform::Windows);
        QVERIFY(QCoro::waitFor(engine.disconnect()));
        QCOMPARE(engine.status(), XrayStatus::disconnected);
        QStringList lines;
        for (const auto &call : m_runner.calls())
            lines.append(call.line());
        // value(0) yields an empty string when nothing was recorded, so the comparison fails
        // cleanly where an index would be out of range.
        QCOMPARE(lines.value(0), QStringLiteral("taskkill /F /IM xray.exe"));
        QCOMPARE(m_runner.programs(), (QStringList{"taskkill", "reg", "rundll32"}));
        // init() emptied the registry, so this "0" can only have been written by the disconnect.
        QCOMPARE(
            m_runner.registry.value(QStringLiteral("ProxyEnable")).second, QStringLiteral("0"));
        // A second disconnect does not fail either.
        QVERIFY(QCoro::waitFor(engine.disconnect()));
    }

    void stopScriptRunsFirstInTheCoresFolder()
    {
        QFile script(m_coreDir.filePath(QStringLiteral("stop_xray.bat")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.close();
        WindowsXrayService engine(settings(fakeCore()), m_runner, HostPlatform::Windows);
        QCoro::waitFor(engine.disconnect());
        // first() must not be called on an empty list, so this check has to come before it.
        QVERIFY(!m_runner.calls().isEmpty());
        const auto first = m_runner.calls().first();
        QCOMPARE(first.program, QStringLiteral("cmd"));
        QCOMPARE(first.arguments,
            (QStringList{QStringLiteral("/c"), QDir::toNativeSeparators(script.fileName())}));
        // Compared as directories and not as strings, so a difference in separators does not
        // matter.
        QCOMPARE(QDir(first.workingDirectory), QDir(m_coreDir.path()));
        QCOMPARE(m_runner.programs(), (QStringList{"cmd", "taskkill", "reg", "rundll32"}));
    }

    // The platform is a constructor argument, so this branch can be tested on any host.
    void linuxStopScriptRunsWithShAndNoCoreIsEndedByName()
    {
        QFile script(m_coreDir.filePath(QStringLiteral("stop_xray.sh")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.close();
        WindowsXrayService engine(settings(fakeCore()), m_runner, HostPlatform::Linux);
        QVERIFY(QCoro::waitFor(engine.disconnect()));
        // Removed before the checks below: a failing check returns from the function at once, and
        // init() clears only the .bat script. The file name stays readable after the removal.
        script.remove();
        QVERIFY(!m_runner.calls().isEmpty());
        const auto first = m_runner.calls().first();
        QCOMPARE(first.program, QStringLiteral("/bin/sh"));
        QCOMPARE(first.arguments, QStringList{QDir::toNativeSeparators(script.fileName())});
        QCOMPARE(QDir(first.workingDirectory), QDir(m_coreDir.path()));
        // Only the proxy tool follows: no taskkill, no registry.
        for (const auto &call : m_runner.calls().mid(1))
            QCOMPARE(call.program, QStringLiteral("gsettings"));
    }

    // In the core column, "fake" selects the empty file and any other word a path that does not
    // exist. An empty link leaves the status at disconnected, while the other refusals end in
    // error. The scheme is matched with its case, so VLESS is refused and reported as written.
    void connectRefusals_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("core");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("line");
        QTest::newRow("empty link")
            << ""
            << "fake" << int(XrayStatus::disconnected) << "节点缺少原始分享链接，无法生成配置";
        QTest::newRow("unsupported link")
            << "trojan://pw@127.0.0.1:1#x"
            << "fake" << int(XrayStatus::error) << "不支持的协议: trojan";
        QTest::newRow("capital scheme")
            << "VLESS://id@127.0.0.1:1#x"
            << "fake" << int(XrayStatus::error) << "不支持的协议: VLESS";
        QTest::newRow("no core anywhere") << kVless << "missing" << int(XrayStatus::error)
                                          << "未找到 xray 可执行文件，候选路径如下：";
    }

    void connectRefusals()
    {
        QFETCH(QString, link);
        QFETCH(QString, core);
        QFETCH(int, status);
        QFETCH(QString, line);
        const auto corePath
            = core == u"fake" ? fakeCore() : m_coreDir.filePath(QStringLiteral("none/xray.exe"));
        WindowsXrayService engine(settings(corePath), m_runner, HostPlatform::Windows);
        g_messages.clear();
        // Installed around the connect alone and restored before the first check. A failing check
        // returns early, which would otherwise leave the handler in place and swallow the
        // failure's own output.
        const auto previous = qInstallMessageHandler(captureMessages);
        const bool ok = QCoro::waitFor(engine.connect(nodeWithLink(link)));
        qInstallMessageHandler(previous);
        QVERIFY(!ok);
        QCOMPARE(int(engine.status()), status);
        // Matches a complete message, not a part of one; on failure all captured messages are
        // printed.
        QVERIFY2(g_messages.contains(line), qPrintable(g_messages.join(u'\n')));
        QVERIFY(m_runner.calls().isEmpty()); // no proxy change, no core
        if (core == u"missing") {
            QVERIFY(g_messages.contains(
                QStringLiteral(" - override: ") + QDir::toNativeSeparators(corePath)));
            QVERIFY(g_messages.contains(
                QStringLiteral(" - system: C:\\Program Files\\xray\\xray.exe")));
            QVERIFY(g_messages.contains(
                QStringLiteral(" - system: C:\\Program Files (x86)\\xray\\xray.exe")));
            // Only the beginning is compared, as this message goes on after the colon.
            QVERIFY(std::any_of(g_messages.cbegin(), g_messages.cend(), [](const QString &m) {
                return m.startsWith(QStringLiteral("启动Xray进程失败: Xray可执行文件不存在: "));
            }));
        }
    }

    void latencyOfAnUnsupportedLinkIsImmediate()
    {
        WindowsXrayService engine(settings(fakeCore()), m_runner, HostPlatform::Windows);
        QCOMPARE(QCoro::waitFor(engine.getLatency(nodeWithLink(QStringLiteral("trojan://x@h:1")))),
            9999);
        // The pattern picks out the files of latency tests, so other files in the configuration
        // folder do not count. A folder that does not exist gives an empty list too.
        const auto leftovers = QDir(engine.paths()._resolveConfigDir())
                                   .entryList({QStringLiteral("xray_test_*")}, QDir::Files);
        QVERIFY(leftovers.isEmpty());
    }

    // The link is a supported one here, so it is the missing core that leads to 9999, the same
    // result as for a link that cannot be used.
    void latencyWithoutACoreLeavesNoFile()
    {
        WindowsXrayService engine(settings(m_coreDir.filePath(QStringLiteral("none/xray.exe"))),
            m_runner, HostPlatform::Windows);
        QCOMPARE(QCoro::waitFor(engine.getLatency(nodeWithLink(kVless))), 9999);
        const auto leftovers = QDir(engine.paths()._resolveConfigDir())
                                   .entryList({QStringLiteral("xray_test_*")}, QDir::Files);
        QVERIFY(leftovers.isEmpty());
    }

    void freePortsDiffer()
    {
        for (int i = 0; i < 20; ++i) {
            const int first = WindowsXrayService::_getFreePort();
            // The argument lists ports to avoid. Nothing here keeps the first port occupied, so
            // the exclusion is what guarantees a different one.
            const int second = WindowsXrayService::_getFreePort({first});
            QVERIFY(first > 0);
            QVERIFY(second != first);
        }
    }

    void channelAnswersTheThreeKindsOfCall()
    {
        WindowsXrayService engine(settings(fakeCore()), m_runner, HostPlatform::Windows);
        AppCleanupService cleanup(engine);
        MethodChannel named(QStringLiteral("com.pelko.app/cleanup"));
        PlatformChannelService channel(named, cleanup);
        QCoro::waitFor(channel.initialize());

        auto reply = QCoro::waitFor(named.invokeMethod(QStringLiteral("selfDestruct")));
        QVERIFY(reply.isError);
        QCOMPARE(reply.code, QStringLiteral("Unimplemented"));
        // An unknown method is reported through the code and the details; the message stays unset.
        QVERIFY(!reply.message);
        QCOMPARE(reply.details.toString(), QStringLiteral("Method selfDestruct not implemented"));
        QVERIFY(m_runner.calls().isEmpty());

        QCoro::waitFor(engine.disconnect());
        reply = QCoro::waitFor(named.invokeMethod(QStringLiteral("getCleanupStatus")));
        QVERIFY(!reply.isError);
        // The status arrives as a list of name and value pairs, and their order is part of what is
        // checked.
        const auto entries = reply.value.toList();
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0].toList(), (QVariantList{QStringLiteral("vpn_connected"), false}));
        QCOMPARE(entries[1].toList(), (QVariantList{QStringLiteral("proxy_enabled"), false}));

        m_runner.clear();
        reply = QCoro::waitFor(named.invokeMethod(QStringLiteral("cleanupOnExit")));
        QVERIFY(!reply.isError);
        QCOMPARE(reply.value, QVariant(true));
        // Not connected: no core is stopped, the proxy is switched off all the same.
        QCOMPARE(m_runner.programs(), (QStringList{"reg", "rundll32"}));
    }

    void cleanupWhileConnectedSwitchesTheProxyOffTwice()
    {
        QTcpServer inbound; // something answering on the local inbound counts as connected
        QVERIFY(inbound.listen(QHostAddress::LocalHost, WindowsXrayService::kLocalPort));
        WindowsXrayService engine(settings(fakeCore()), m_runner, HostPlatform::Windows);
        // The status becomes connected through this probe alone; no connect is made. The listener
        // must already be up, and the local port must be free on the machine running the test.
        QVERIFY(QCoro::waitFor(engine.probeConnected()));
        QCOMPARE(engine.status(), XrayStatus::connected);
        AppCleanupService cleanup(engine);
        QCoro::waitFor(cleanup.cleanupOnExit());
        // The first three calls are the disconnect, made because the engine is connected. The last
        // two are the clean-up's own proxy switch-off, which runs in either case.
        QCOMPARE(
            m_runner.programs(), (QStringList{"taskkill", "reg", "rundll32", "reg", "rundll32"}));
        QCOMPARE(engine.status(), XrayStatus::disconnected);
    }

    void startupRepairsAProxyLeftPointingAtNothing_data()
    {
        QTest::addColumn<bool>("listening");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("enableAfter");
        QTest::addColumn<int>("status");
        QTest::newRow("dead port, our address") << false << "127.0.0.1:10808"
                                                << "0" << int(VpnStatus::disconnected);
        QTest::newRow("dead port, someone else's proxy") << false << "10.0.0.1:3128"
                                                         << "1" << int(VpnStatus::disconnected);
        QTest::newRow("core still running") << true << "127.0.0.1:10808"
                                            << "1" << int(VpnStatus::connected);
    }

    void startupRepairsAProxyLeftPointingAtNothing()
    {
        QFETCH(bool, listening);
        QFETCH(QString, server);
        // Lives until the end of the function, so the port keeps answering during the whole of
        // initialize().
        QTcpServer inbound;
        if (listening)
            QVERIFY(inbound.listen(QHostAddress::LocalHost, WindowsXrayService::kLocalPort));
        m_runner.registry[QStringLiteral("ProxyEnable")]
            = {QStringLiteral("REG_DWORD"), QStringLiteral("1")};
        m_runner.registry[QStringLiteral("ProxyServer")] = {QStringLiteral("REG_SZ"), server};
        WindowsXrayService engine(settings(fakeCore()), m_runner, HostPlatform::Windows);
        VpnService vpn(&engine);
        QCoro::waitFor(vpn.initialize());
        QTEST(m_runner.registry.value(QStringLiteral("ProxyEnable")).second, "enableAfter");
        QTEST(int(vpn.status()), "status");
        QCOMPARE(vpn.isConnected(), listening);
    }

    void facadeRefusesAnEmptyLinkWithoutTheEngine()
    {
        WindowsXrayService engine(settings(fakeCore()), m_runner, HostPlatform::Windows);
        VpnService vpn(&engine);
        QCoro::waitFor(vpn.initialize());
        m_runner.clear();
        // Created after initialize(), so it counts only changes caused by the connect. A count of
        // zero also rules out a status that changed and then changed back.
        QSignalSpy engineStatus(&engine, &WindowsXrayService::statusChanged);
        QVERIFY(!QCoro::waitFor(vpn.connect(nodeWithLink({}))));
        QCOMPARE(engineStatus.count(), 0);
        QVERIFY(m_runner.calls().isEmpty());
    }

    void facadeNamesWhyAConnectFailed_data()
    {
        // An empty reason means that some error text is required but its wording is left open.
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("reason");
        QTest::newRow("empty link") << ""
                                    << "节点缺少原始分享链接，无法生成配置";
        QTest::newRow("unsupported link") << "trojan://pw@127.0.0.1:1#x"
                                          << "无法为该节点生成配置";
        // The fake core is an empty file that cannot be run.
        QTest::newRow("core cannot run") << kVless << "";
    }

    void facadeNamesWhyAConnectFailed()
    {
        QFETCH(QString, link);
        QFETCH(QString, reason);
        WindowsXrayService engine(settings(fakeCore()), m_runner, HostPlatform::Windows);
        VpnService vpn(&engine);
        QCoro::waitFor(vpn.initialize());
        QVERIFY(!QCoro::waitFor(vpn.connect(nodeWithLink(link))));
        if (reason.isEmpty())
            QVERIFY(!vpn.lastError().isEmpty());
        else
            QCOMPARE(vpn.lastError(), reason);
        // The node's id must not appear in a text meant for display. Only the row using kVless can
        // make this fail.
        QVERIFY(!vpn.lastError().contains(QStringLiteral("0b1c2d3e")));
    }

    void cleanupAfterAFailedConnectRemovesItsFile()
    {
        WindowsXrayService engine(settings(fakeCore()), m_runner, HostPlatform::Windows);
        // The connect gets as far as writing the configuration and then fails, since the empty
        // core cannot be run.
        QVERIFY(!QCoro::waitFor(engine.connect(nodeWithLink(kVless))));
        QCOMPARE(engine.status(), XrayStatus::error);
        const auto configPath = engine._configPath();
        QVERIFY(QFile::exists(configPath)); // it holds the node's credentials
        m_runner.clear();
        AppCleanupService cleanup(engine);
        QCoro::waitFor(cleanup.cleanupOnExit());
        QVERIFY(!QFile::exists(configPath));
        QCOMPARE(engine.status(), XrayStatus::disconnected);
        // A status of error is cleaned up like a connected one, with a full disconnect first. Only
        // a disconnected engine skips the taskkill.
        QCOMPARE(
            m_runner.programs(), (QStringList{"taskkill", "reg", "rundll32", "reg", "rundll32"}));
    }

    void facadeSwitchFallsBackToDisconnectAndConnect()
    {
        WindowsXrayService engine(settings(fakeCore()), m_runner, HostPlatform::Windows);
        VpnService vpn(&engine);
        QCoro::waitFor(vpn.initialize());
        m_runner.clear();
        // The connect that follows the disconnect gets the same unsupported link and is refused
        // before it runs anything, so the list below holds the disconnect's calls alone.
        QVERIFY(!QCoro::waitFor(vpn.switchNode(nodeWithLink(QStringLiteral("trojan://x@h:1")))));
        // The failed engine switch was followed by a full disconnect (proxy off).
        QCOMPARE(m_runner.programs(), (QStringList{"taskkill", "reg", "rundll32"}));
        QCOMPARE(vpn.status(), VpnStatus::disconnected);
        QVERIFY(!vpn.isConnected());
    }
};

// Provides an application object without a GUI, so the tests need no display.
QTEST_GUILESS_MAIN(TestEngineTools)
#include "tst_engine_tools.moc"
