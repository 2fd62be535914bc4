// velmora-cli as a user runs it: the built binary against the test panel on loopback, the real
// core (the stand-in over v2ray) and real proxy servers, with stand-in system tools.

#include "panel/test_panel.h"
#include "platform/single_instance.h"
#include "services/subscription_parser.h"
#include "support/local_proxy.h"
#include "support/proxy_fixture.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <qcoro/qcoronetworkreply.h>

#include <memory>

namespace {

const QString kDemoEmail = QStringLiteral("demo@velmora.test");
const QString kDemoPassword = QStringLiteral("demo123456");
// Trade number of the unpaid order the demo account starts with. buyPollsUntilThePanelReportsPaid
// cancels it, so later tests find it with status 2.
const QString kPendingDemoOrder = QStringLiteral("2024090820151300998877665");
// Port that the first inbound of an exported document must have; exportConfigOfANodeAndOfNothing
// compares the two.
constexpr quint16 kLocalPort = 10808;

// Result of one process run. The defaults describe a run that did not happen: exit code -1 and a
// crash status, so a test that expects 0, 1, 2 or 3 fails on them.
struct Run
{
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QString out;
    QString err;
    // Set by finish from the process state before an overdue process is killed, so it stays false
    // after a time-out whatever the exit code says.
    bool finished = false;
};

// A missing or unreadable file gives an empty string, the same as an empty file. The loops that
// poll gsettingsState therefore just see no match while there is no file.
QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Parses without exceptions: invalid text gives a discarded value, for which is_object() is false.
// Calling value() on such a result throws, so tests that want the raw output in their failure
// message check is_object() first.
OrderedJson parseJson(const QString &text)
{
    // Kept in a variable because begin and end must point into one buffer that lives until the
    // parser is done.
    const auto bytes = text.toUtf8();
    return OrderedJson::parse(bytes.begin(), bytes.end(), nullptr, false);
}

// Opens the preferences anew for each lookup, because the binary under test changes them from
// another process. A missing key gives an empty string, which the sign-out checks read as no
// account stored.
QString stored(const QString &preferences, const QString &key)
{
    return QSettings(preferences, QSettings::IniFormat).value(key).toString();
}

// The time zone the command line runs in for the cache tests: seven hours ahead of UTC, as a
// POSIX rule that needs no zone database, and not the zone the test machine runs in.
const QString kCliTimeZone = QStringLiteral("VLM-7");
// The sign in a POSIX zone rule counts hours west of Greenwich, so the "-7" above is +25200
// seconds here. The two constants must change together.
constexpr int kCliUtcOffsetSeconds = 7 * 3600;
constexpr qint64 kHourMs = 3600 * 1000;

// A panel failing one endpoint: "500", "403", "drop", "malformed" (cut-off JSON) or "html" (a
// page with status 200).
TestPanel::Fault panelFault(const QString &kind)
{
    TestPanel::Fault fault;
    if (kind == u"drop") {
        fault.kind = TestPanel::Fault::Kind::Drop;
    } else if (kind == u"500" || kind == u"403") {
        // The kind doubles as the status: "403" becomes 403.
        fault.status = kind.toInt();
        fault.body = "{\"message\":\"down\"}";
    } else if (kind == u"malformed") {
        // The status keeps its default, so the fault lies in the body alone: it stops after a key
        // and its colon, which only a JSON parser notices.
        fault.body = "{\"data\":{\"email\":";
    } else if (kind == u"html") {
        fault.contentType = "text/html";
        fault.body = "<html><body><h1>Down for maintenance</h1></body></html>";
    }
    return fault;
}

} // namespace

class TestCli : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    QTemporaryDir m_toolState;
    TestPanel m_panel;
    // Destination of the fetch through the tunnel. Its request list proves that the traffic really
    // arrived.
    TargetServer m_target{TargetServer::Mode::Http};
    // Destination of the connectivity check: environment passes its port in
    // VELMORA_CONNECTIVITY_PROBE_HOST, together with a CA file for its HTTPS.
    TargetServer m_probe{TargetServer::Mode::Https};
    // Both proxies are held by pointer because initTestCase builds them after looking for v2ray;
    // they stay null when that search skips the suite.
    std::unique_ptr<ProxyServer> m_vmess;
    std::unique_ptr<ProxyServer> m_shadowsocks;
    // Set once in initTestCase and passed to each run by environment, so the sign-in, the cache
    // and the selected node of one run are what the next run finds.
    QString m_preferences;
    QList<std::pair<QStringList, QString>> m_outputs; // arguments and everything printed

    QString binary() const
    {
        return qEnvironmentVariable("VELMORA_BINARY_DIR") + QStringLiteral("/src/cli/velmora-cli");
    }

    QProcessEnvironment environment(const QString &panelHost = {}) const
    {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VELMORA_PANEL_HOST"),
            panelHost.isEmpty() ? m_panel.panelHost() : panelHost);
        env.insert(QStringLiteral("VELMORA_XRAY_PATH"), ProxyFixture::xrayStandinPath());
        env.insert(QStringLiteral("VELMORA_CONNECTIVITY_PROBE_HOST"),
            QString::fromLatin1(ProxyFixture::kProbeHost) + u':' + QString::number(m_probe.port()));
        env.insert(QStringLiteral("VELMORA_EXTRA_CA_FILE"), ProxyFixture::caCertificatePath());
        // The suite writes no such file, so the run is pointed at a place in the temporary home
        // and not at settings of the machine it runs on.
        env.insert(
            QStringLiteral("VELMORA_SETTINGS_FILE"), m_home.filePath(QStringLiteral("none.ini")));
        env.insert(QStringLiteral("VELMORA_PREFERENCES_FILE"), m_preferences);
        // The connect test later searches this directory for a leftover xray_config.json, so it
        // has to be one that belongs to the suite.
        env.insert(QStringLiteral("APPDATA"), m_home.filePath(QStringLiteral("appdata")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("VELMORA_TOOL_STATE"), m_toolState.path());
        env.insert(QStringLiteral("PATH"),
            qEnvironmentVariable("VELMORA_SOURCE_DIR") + QStringLiteral("/tests/support/bin:")
                + qEnvironmentVariable("PATH"));
        // The fixed resolvers of the document fixtures in tests/data/xray.
        env.insert(QStringLiteral("VELMORA_DNS_PRIMARY"), QStringLiteral("203.0.113.1"));
        env.insert(QStringLiteral("VELMORA_DNS_SECONDARY"), QStringLiteral("203.0.113.2"));
        env.insert(QStringLiteral("VELMORA_DNS_SECONDARY_HOST"), QStringLiteral("resolver.test"));
        env.insert(QStringLiteral("VELMORA_DNS_REGIONAL"), QStringLiteral("198.51.100.53"));
        env.insert(
            QStringLiteral("VELMORA_DNS_PLACEHOLDER_HOST"), QStringLiteral("placeholder.test"));
        env.insert(QStringLiteral("VELMORA_DNS_API_DOMAIN"), QStringLiteral("api.panel.test"));
        return env;
    }

    /// Starts the binary; the panel lives in this process, so waiting spins the event loop.
    std::unique_ptr<QProcess> start(const QStringList &arguments, const QByteArray &input = {},
        const QProcessEnvironment &env = {})
    {
        auto process = std::make_unique<QProcess>();
        // An empty environment stands for the default one, so tests pass their own only when they
        // change something in it.
        process->setProcessEnvironment(env.isEmpty() ? environment() : env);
        process->start(binary(), arguments);
        // Null tells the caller that the process did not start within five seconds. cli turns it
        // into a default Run; tests that call start themselves check the pointer.
        if (!process->waitForStarted(5000))
            return nullptr;
        if (!input.isEmpty())
            process->write(input);
        // Closed even when nothing was written: a command that reads standard input to its end,
        // such as parse without a file, would otherwise wait for more.
        process->closeWriteChannel();
        return process;
    }

    // Waits for the end, collects what is left in both pipes and records it in m_outputs. A test
    // that has already read part of the output in a polling loop gets only the rest here and has
    // to join the two itself.
    Run finish(QProcess &process, const QStringList &arguments, int timeoutMs = 60000)
    {
        Run run;
        // A process that has already ended emits no further finished signal, and the spy would
        // wait for the whole time-out.
        if (process.state() != QProcess::NotRunning) {
            QSignalSpy finished(&process, &QProcess::finished);
            // The spy's wait runs the event loop. A blocking waitForFinished would keep the panel
            // in this process from answering, and the child would wait for the panel while the
            // test waits for the child.
            finished.wait(timeoutMs);
        }
        // Taken before the kill below, which would make a process that overstayed look like one
        // that ended by itself.
        run.finished = process.state() == QProcess::NotRunning;
        if (!run.finished) {
            process.kill(); // the process this test started
            process.waitForFinished(3000);
        }
        run.exitCode = process.exitCode();
        run.exitStatus = process.exitStatus();
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        m_outputs.append({arguments, run.out + run.err});
        return run;
    }

    // Runs one command to its end, within the 60 seconds finish allows by default. If the process
    // cannot be started, nothing is recorded and the default Run comes back.
    Run cli(const QStringList &arguments, const QByteArray &input = {},
        const QProcessEnvironment &env = {})
    {
        auto process = start(arguments, input, env);
        if (!process)
            return {};
        return finish(*process, arguments);
    }

    QString failure(const Run &run) const
    {
        // The two texts go in through one arg call, which replaces both markers at once; a "%3"
        // inside the child's own output is then left alone.
        return QStringLiteral("exit %1\n--- stdout\n%2\n--- stderr\n%3")
            .arg(run.exitCode)
            .arg(run.out, run.err);
    }

    // Signs in with the real command, so what the preferences hold was written by the binary
    // itself. QVERIFY2 returns from this function only: after a failure the calling test runs on,
    // already marked as failed.
    void signIn()
    {
        const auto run
            = cli({QStringLiteral("login"), kDemoEmail, QStringLiteral("--password-stdin")},
                kDemoPassword.toUtf8() + '\n');
        QVERIFY2(run.exitCode == 0, qPrintable(failure(run)));
    }

    QString gsettingsState() const
    {
        return readFile(m_toolState.filePath(QStringLiteral("gsettings")));
    }

private Q_SLOTS:
    // Runs once before the tests; a failure or a skip in it keeps them all from running.
    // m_preferences must be set before the first environment is built, and the proxies are started
    // before their share links become the account's subscription, so that both nodes the binary
    // sees are live.
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariableIsSet("VELMORA_BINARY_DIR"), "run through ctest");
        QVERIFY2(QFile::exists(binary()), qPrintable(binary()));
        if (ProxyFixture::v2rayPath().isEmpty())
            QSKIP("v2ray is not installed (scripts/bootstrap.sh installs it)");
        QVERIFY(QFile::exists(ProxyFixture::xrayStandinPath()));
        // Later tests read an open port as a running connection and a closed one as a finished
        // disconnect. Another program on the port would falsify both.
        QVERIFY(!LocalProxy::inboundOpen()); // port 10808 must be ours for this suite
        m_preferences = m_home.filePath(QStringLiteral("preferences.ini"));
        QVERIFY(m_panel.listen());
        QVERIFY(m_target.start());
        QVERIFY(m_probe.start());

        ProxyServer::Options vmess;
        vmess.kind = ProxyServer::Kind::Vmess;
        m_vmess = std::make_unique<ProxyServer>(vmess);
        QVERIFY2(m_vmess->start(), qPrintable(m_vmess->errorString()));
        ProxyServer::Options ss;
        ss.kind = ProxyServer::Kind::Shadowsocks;
        m_shadowsocks = std::make_unique<ProxyServer>(ss);
        QVERIFY2(m_shadowsocks->start(), qPrintable(m_shadowsocks->errorString()));
        // The order is part of the tests: node 1 is the VMess server and node 2 the Shadowsocks
        // server wherever a command takes a number. In a JSON array the same nodes stand at 0 and
        // 1.
        m_panel.setSubscriptionLinks(kDemoEmail,
            {m_vmess->shareLink(QStringLiteral("香港 01")),
                m_shadowsocks->shareLink(QStringLiteral("Singapore 02"))});
    }

    // Runs after each test function and each data row, even one that stopped at a failed check, so
    // a fault does not reach the next. Orders, links and notices in the panel are not reset here.
    void cleanup() { m_panel.clearFaults(); }

    // Each row has the language options, whether a panel answers, and the texts that standard
    // error must contain. Without --lang the stored language counts, and the test removes the
    // preferences first, so none is stored.
    void refusedSignInReadsInTheUsersLanguage_data()
    {
        QTest::addColumn<QStringList>("language");
        QTest::addColumn<bool>("panelUp");
        QTest::addColumn<QStringList>("expected");
        const QStringList english{QStringLiteral("--lang"), QStringLiteral("en")};
        // The panel answers English when asked; the client's own words are in the language.
        QTest::newRow("wrong password, stored language (none: English)")
            << QStringList() << true
            << QStringList{
                   QStringLiteral("Sign-in failed"), QStringLiteral("Incorrect email or password")};
        // The one row exempt from the test's rule that standard error holds no Chinese characters.
        QTest::newRow("wrong password, Chinese")
            << QStringList{QStringLiteral("--lang"), QStringLiteral("zh")} << true
            << QStringList{QStringLiteral("登录失败"), QStringLiteral("邮箱或密码错误")};
        // The panel knows no Thai: its own message comes in English.
        QTest::newRow("wrong password, Thai")
            << QStringList{QStringLiteral("--lang"), QStringLiteral("th")} << true
            << QStringList{QStringLiteral("เข้าสู่ระบบไม่สำเร็จ"),
                   QStringLiteral("Incorrect email or password")};
        // Nothing listens: a network failure, never a wrong password.
        QTest::newRow("panel down, English") << english << false
                                             << QStringList{QStringLiteral("Sign-in failed"),
                                                    QStringLiteral("Network connection error")};
    }

    // Checks the words of a refused sign-in, then asks for the status to see that no account was
    // kept. The status run uses the normal environment, so the panel answers it even in the row
    // where the login found none.
    void refusedSignInReadsInTheUsersLanguage()
    {
        QFETCH(QStringList, language);
        QFETCH(bool, panelUp);
        QFETCH(QStringList, expected);
        // Removes the sign-in and the language that earlier runs stored. A leftover account would
        // make the final status say signed in although this login was refused.
        QFile::remove(m_preferences);
        const auto env = panelUp ? environment() : environment(QStringLiteral("127.0.0.1:1"));
        // In the row without a panel the password is the right one, so the failure can come only
        // from the network.
        const auto run = cli(language
                + QStringList{QStringLiteral("login"), kDemoEmail,
                    QStringLiteral("--password-stdin")},
            QByteArray(panelUp ? "not-the-password\n" : "demo123456\n"), env);
        QCOMPARE(run.exitCode, 1);
        for (const auto &text : expected)
            QVERIFY2(run.err.contains(text), qPrintable(failure(run)));
        // Catches messages that stayed in Chinese although another language was asked for.
        if (!language.contains(QStringLiteral("zh")))
            QVERIFY2(!run.err.contains(QRegularExpression(QStringLiteral("\\p{Han}"))),
                qPrintable(failure(run)));
        QVERIFY(!run.err.contains(QStringLiteral("not-the-password")));
        QVERIFY(!run.err.contains(kDemoPassword));
        const auto status = cli({QStringLiteral("--json"), QStringLiteral("status")});
        QCOMPARE(status.exitCode, 0);
        // The default is the opposite of the expected value, so a document without the member
        // fails instead of passing by accident.
        QCOMPARE(parseJson(status.out).value("signed_in", true), false);
    }

    // Follows one session from sign-in to a stopped tunnel. The connection runs in its own process
    // while this one watches it from outside: the local port, the recorded proxy mode, the
    // servers' logs and the printed lines. After the stop the same signs must be back: port
    // closed, mode none, no configuration file left.
    void signInStatusNodesConnectAndTerminate()
    {
        signIn();
        // Plan and remaining time as the dashboard words them, in the language asked for.
        const auto status
            = cli({QStringLiteral("--lang"), QStringLiteral("zh"), QStringLiteral("status")});
        QVERIFY2(status.exitCode == 0, qPrintable(failure(status)));
        // "Basic" in the Chinese word list of plan names.
        QVERIFY2(status.out.contains(QStringLiteral("Plan:       基础")), qPrintable(status.out));
        QVERIFY2(status.out.contains(QRegularExpression(QStringLiteral("2[23] 天"))),
            qPrintable(status.out));
        QVERIFY(status.out.contains(QStringLiteral("选择节点"))); // nothing selected yet
        QVERIFY(status.out.contains(QStringLiteral("未连接")));

        const auto nodes = cli({QStringLiteral("nodes")});
        QVERIFY2(nodes.exitCode == 0, qPrintable(failure(nodes)));
        const auto lines = nodes.out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].contains(QStringLiteral("香港 01")));
        QVERIFY(lines[1].contains(QStringLiteral("Singapore 02")));
        QVERIFY(lines[1].contains(QStringLiteral("127.0.0.1:%1").arg(m_shadowsocks->port())));

        // Select by name, then connect: the selection is the one stored and used.
        const auto select = cli({QStringLiteral("select"), QStringLiteral("singapore 02")});
        QVERIFY2(select.exitCode == 0, qPrintable(failure(select)));
        // The name was typed in lower case. An ss link in the preferences shows that it still
        // matched the second node.
        QVERIFY(stored(m_preferences, QStringLiteral("last_node_url")).startsWith(u"ss://"));

        // Node 1 is asked for although node 2 was just stored, so the option has to win: the VMess
        // log must show the traffic and the Shadowsocks log must not.
        auto process
            = start({QStringLiteral("connect"), QStringLiteral("--node"), QStringLiteral("1")});
        QVERIFY(process);
        // Also ends when the process exits, so a refused connect fails at once with its error text
        // and not after 15 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(
            process->state() != QProcess::Running || LocalProxy::inboundOpen(), 15000);
        QVERIFY2(process->state() == QProcess::Running,
            qPrintable(QString::fromUtf8(process->readAllStandardError())));
        // The mode may be recorded with or without quotes around the value; both spellings count.
        QTRY_VERIFY_WITH_TIMEOUT(gsettingsState().contains(QStringLiteral("mode 'manual'"))
                || gsettingsState().contains(QStringLiteral("mode manual")),
            5000);

        // Counted first, so that the checks below see exactly one new request whatever was in the
        // list before.
        const auto before = m_target.requests().size();
        const auto url = m_target.url(
            QString::fromLatin1(ProxyFixture::kTargetHost), QStringLiteral("/through-the-cli"));
        // waitFor runs an event loop until the coroutine is done, so whatever this process serves
        // can go on answering during the fetch.
        QCOMPARE(QCoro::waitFor(LocalProxy::fetchThrough(url)), 200);
        QCOMPARE(m_target.requests().size(), before + 1);
        QCOMPARE(m_target.requests().last().path, QStringLiteral("/through-the-cli"));
        // Polled, because the proxy may write its log after the response has already come back.
        QTRY_VERIFY2(m_vmess->accessLogContains(QString::fromLatin1(ProxyFixture::kTargetHost)),
            qPrintable(m_vmess->accessLog()));
        QVERIFY(!m_shadowsocks->accessLogContains(QString::fromLatin1(ProxyFixture::kTargetHost)));

        // While it runs, another invocation sees the connection.
        const auto during = cli({QStringLiteral("--json"), QStringLiteral("status")});
        QCOMPARE(parseJson(during.out).value("connected", false), true);
        // Node numbers start at 1, so the default of 0 can only mean a missing member.
        QCOMPARE(parseJson(during.out)["selected_node"].value("index", 0), 1);

        // The status line of the engine's check, then SIGTERM to the process this test started.
        QString connectOut;
        // The comma expression appends new output before each test of the condition: a read
        // empties the pipe, and the line may arrive in pieces. finish later sees only what
        // follows, hence connectOut in the failure message below.
        QTRY_VERIFY_WITH_TIMEOUT(
            (connectOut += QString::fromUtf8(process->readAllStandardOutput()),
                connectOut.contains(QRegularExpression(QStringLiteral("\\d Connected\n")))),
            6000);
        // A process that did not handle the signal would be reported as CrashExit. A normal exit
        // with code 0 shows that it took the signal and disconnected in order.
        process->terminate();
        const auto run = finish(*process, {QStringLiteral("connect")});
        QVERIFY2(run.finished, qPrintable(failure(run)));
        QCOMPARE(run.exitStatus, QProcess::NormalExit);
        QVERIFY2(run.exitCode == 0, qPrintable(failure(run)));
        QVERIFY2(run.out.contains(QRegularExpression(QStringLiteral("\\d Disconnected\n"))),
            qPrintable(connectOut + failure(run)));
        QVERIFY(!LocalProxy::inboundOpen());
        QVERIFY2(gsettingsState().contains(QStringLiteral("mode 'none'"))
                || gsettingsState().contains(QStringLiteral("mode none")),
            qPrintable(gsettingsState()));
        // A stopped connection must leave no xray_config.json behind. The search goes through all
        // subdirectories, so the test does not depend on which one the binary uses.
        const QDir appData(m_home.filePath(QStringLiteral("appdata")));
        QStringList leftovers;
        QDirIterator it(appData.path(), {QStringLiteral("xray_config.json")}, QDir::Files,
            QDirIterator::Subdirectories);
        while (it.hasNext())
            leftovers << it.next();
        QVERIFY2(leftovers.isEmpty(), qPrintable(leftovers.join(u'\n')));
    }

    // Adds a third node on a port without a listener and measures all three. The lines must come
    // in the order of the subscription: two with a figure, then the dead one. A node that does not
    // answer is a result and no failure, so the exit code stays 0.
    void latencyOfEveryNode()
    {
        signIn();
        const auto deadPort
            = ProxyFixture::freeLoopbackPort({m_vmess->port(), m_shadowsocks->port()});
        QVERIFY(deadPort != 0);
        const QStringList live{m_vmess->shareLink(QStringLiteral("香港 01")),
            m_shadowsocks->shareLink(QStringLiteral("Singapore 02"))};
        m_panel.setSubscriptionLinks(kDemoEmail,
            live
                + QStringList{
                    QStringLiteral("vless://0b1c2d3e-0000-4000-8000-000000000001@127.0.0.1:%1"
                                   "?security=&type=tcp#Dead")
                        .arg(deadPort)});
        const auto run = cli({QStringLiteral("latency"), QStringLiteral("--all")});
        // Put back before the first check, because a failed check leaves the test at once and the
        // dead node would stay in the subscription for the tests that follow.
        m_panel.setSubscriptionLinks(kDemoEmail, live);
        QVERIFY2(run.exitCode == 0, qPrintable(failure(run)));
        // Progress belongs on standard error; standard output then stays a list with one line for
        // each node, as the next checks count it.
        QVERIFY2(run.err.contains(QStringLiteral("[3/3]")), qPrintable(run.err)); // progress
        const auto lines = run.out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        for (const auto index : {0, 1})
            QVERIFY2(lines[index].contains(QRegularExpression(QStringLiteral("\\d+ ms$"))),
                qPrintable(run.out));
        QVERIFY2(lines[2].endsWith(QStringLiteral("Timeout")), qPrintable(run.out));
        // The listing shows the last measurement of each node.
        const auto nodes = cli({QStringLiteral("nodes")});
        QVERIFY2(nodes.out.split(u'\n')[1].contains(QRegularExpression(QStringLiteral("\\d+ ms$"))),
            qPrintable(nodes.out));
    }

    // The measurements sit beside the preferences and name the nodes by their share links'
    // hashes: only the owner may read them, whatever mode an older file had.
    void latencyFileIsOwnerOnly()
    {
        signIn();
        const auto path = QFileInfo(m_preferences).dir().filePath(QStringLiteral("latency.json"));
        // Stands for a file from earlier use: valid JSON, but readable by group and others.
        // Writing new contents into it would keep that mode, so the binary has to tighten it as
        // well.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("{}");
        old.close();
        QVERIFY(old.setPermissions(
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        const auto run = cli({QStringLiteral("latency"), QStringLiteral("2")});
        QVERIFY2(run.exitCode == 0, qPrintable(failure(run)));
        // Qt reports the owner's rights a second time as those of the current user, here the same
        // person. Both pairs together are mode 600.
        QCOMPARE(QFile::permissions(path),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        QVERIFY2(readFile(path).contains(QRegularExpression(QStringLiteral("\"[0-9a-f]{64}\":"))),
            qPrintable(readFile(path)));
        // The second half starts without a file, so the mode has to come from the way the binary
        // creates it and not from correcting an existing one.
        QFile::remove(path);
        const auto fresh = cli({QStringLiteral("latency"), QStringLiteral("2")});
        QVERIFY2(fresh.exitCode == 0, qPrintable(failure(fresh)));
        QCOMPARE(QFile::permissions(path),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    }

    // Follows a purchase from refusal to payment. The pending order must block it, cancelling
    // clears the way, and the new order stays open until the test marks it paid. The test follows
    // the process through the panel's request list and order states, where 0 is unpaid and 2
    // cancelled.
    void buyPollsUntilThePanelReportsPaid()
    {
        signIn();
        // The demo account has a pending order, which blocks new ones.
        const auto blocked = cli({QStringLiteral("buy"), QStringLiteral("1"),
            QStringLiteral("month"), QStringLiteral("--method"), QStringLiteral("3")});
        QCOMPARE(blocked.exitCode, 1);
        QVERIFY2(blocked.err.contains(kPendingDemoOrder), qPrintable(failure(blocked)));
        const auto cancel = cli({QStringLiteral("order-cancel"), kPendingDemoOrder});
        QVERIFY2(cancel.exitCode == 0, qPrintable(failure(cancel)));
        QCOMPARE(m_panel.orderStatus(kPendingDemoOrder), 2);

        // The cycle is written month_price here and month above; the command takes both forms.
        auto process = start({QStringLiteral("buy"), QStringLiteral("1"),
            QStringLiteral("month_price"), QStringLiteral("--method"), QStringLiteral("3")});
        QVERIFY(process);
        QString out;
        // The process goes on running after it has printed the payment address, so the test has to
        // wait for the text and not for the end.
        QTRY_VERIFY_WITH_TIMEOUT((out += QString::fromUtf8(process->readAllStandardOutput()),
                                     out.contains(QStringLiteral("/pay/"))),
            15000);
        // The last part of the payment address is the trade number: "/pay/123" gives 123. The
        // check after it ties that to the order number shown to the user.
        const auto match = QRegularExpression(QStringLiteral("/pay/(\\w+)")).match(out);
        QVERIFY2(match.hasMatch(), qPrintable(out));
        const auto tradeNo = match.captured(1);
        QVERIFY(out.contains(QStringLiteral("Order number: ") + tradeNo));
        QCOMPARE(m_panel.orderStatus(tradeNo), 0);

        // It keeps asking while the order is unpaid.
        const auto checks = [this] {
            // Counts over the panel's whole request list, so a single figure says little; only the
            // difference between two calls tells what happened in between.
            int count = 0;
            for (const auto &request : m_panel.requests())
                count += request.path == u"/api/v1/user/order/check" ? 1 : 0;
            return count;
        };
        const int checksBefore = checks();
        // Two more requests prove repeated asking; a single one might have been on its way when
        // the count was taken.
        QTRY_VERIFY_WITH_TIMEOUT(checks() >= checksBefore + 2, 5000);
        QCOMPARE(process->state(), QProcess::Running);

        // Changes only the panel's side. The process learns of the payment from its next poll,
        // prints the success and ends.
        QVERIFY(m_panel.markOrderPaid(tradeNo));
        const auto run = finish(*process, {QStringLiteral("buy")});
        QVERIFY2(run.exitCode == 0, qPrintable(failure(run)));
        // Joined because the loop above has already read the first part, and the line could be in
        // either.
        QVERIFY2(QString(out + run.out).contains(QStringLiteral("Payment successful")),
            qPrintable(out + run.out));
    }

    // Commands that need an answer and may not fall back to saved data. nodes stands here with
    // --refresh, since plain nodes shows the cache and exits with 3.
    void panelDownFails_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("login") << QStringList{QStringLiteral("login"), kDemoEmail,
            QStringLiteral("--password-stdin")}
                               << kDemoPassword.toUtf8();
        QTest::newRow("nodes --refresh")
            << QStringList{QStringLiteral("nodes"), QStringLiteral("--refresh")} << QByteArray();
        QTest::newRow("plans") << QStringList{QStringLiteral("plans")} << QByteArray();
        QTest::newRow("orders") << QStringList{QStringLiteral("orders")} << QByteArray();
        QTest::newRow("notices") << QStringList{QStringLiteral("notices")} << QByteArray();
        QTest::newRow("send-code")
            << QStringList{QStringLiteral("send-code"), kDemoEmail} << QByteArray();
    }

    // Signs in with the live panel first and then runs the command against a port without a
    // listener, so a missing account cannot be the cause. A failure means exit code 1, a message
    // with the program's prefix, and nothing on standard output that a script could take for a
    // result.
    void panelDownFails()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, input);
        signIn();
        const auto port = ProxyFixture::freeLoopbackPort({m_panel.port()});
        QVERIFY(port != 0);
        const auto run
            = cli(arguments, input, environment(QStringLiteral("http://127.0.0.1:%1").arg(port)));
        QVERIFY2(run.exitCode == 1, qPrintable(failure(run)));
        QVERIFY2(run.err.startsWith(QStringLiteral("velmora-cli: ")), qPrintable(failure(run)));
        QVERIFY(run.out.isEmpty());
    }

    // The window's connection is the window's: connect refuses while the window answers that it
    // is connected, before any core starts or the proxy changes.
    void connectRefusedWhileTheWindowHoldsTheConnection()
    {
        signIn();
        // The process id keeps the name apart from a real window or another test run on the same
        // machine. The binary gets the same name through VELMORA_INSTANCE_NAME below.
        const QString name
            = QStringLiteral("velmora-cli-test-%1").arg(QCoreApplication::applicationPid());
        SingleInstance window(name);
        QCOMPARE(window.claim(), SingleInstance::Role::Primary);
        // This process plays the window and answers that it is connected, the case in which
        // connect has to refuse.
        window.setConnectedQuery([] { return true; });
        auto env = environment();
        env.insert(QStringLiteral("VELMORA_INSTANCE_NAME"), name);
        const auto run = cli({QStringLiteral("connect")}, {}, env);
        QVERIFY2(run.exitCode == 1, qPrintable(failure(run)));
        QVERIFY2(run.err.contains(QStringLiteral("window holds the connection")),
            qPrintable(failure(run)));
        // The connect test above ends with the mode at none, so the word "manual" could come only
        // from this run.
        QVERIFY2(
            !gsettingsState().contains(QStringLiteral("manual")), qPrintable(gsettingsState()));
    }

    // A laptop that starts offline, or a blocked panel, keeps the sign-in and the saved nodes.
    void aPanelHiccupKeepsTheSignInAndTheSavedNodes()
    {
        signIn();
        const auto port = ProxyFixture::freeLoopbackPort({m_panel.port()});
        QVERIFY(port != 0);
        const auto offline = cli({QStringLiteral("nodes")}, {},
            environment(QStringLiteral("http://127.0.0.1:%1").arg(port)));
        // Exit code 3 tells a script that the list is usable but comes from the cache: 0 would
        // hide the failure, and 1 would say that there is no list.
        QVERIFY2(offline.exitCode == 3, qPrintable(failure(offline)));
        QVERIFY2(offline.err.contains(QStringLiteral("Shown from the cache of")),
            qPrintable(offline.err));
        const auto lines = offline.out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[1].contains(QStringLiteral("Singapore 02")));
        // A refusal with 403 does clear this entry, as withoutACacheAFailedLoadFails shows. A dead
        // connection must not, or each start without a network would end the sign-in.
        QVERIFY(!stored(m_preferences, QStringLiteral("secure_auth_data")).isEmpty());

        // A server error is no refusal either; back online, the sign-in still holds.
        TestPanel::Fault serverError;
        serverError.status = 500;
        serverError.body = "{}";
        m_panel.setFault(QStringLiteral("/user/info"), serverError);
        const auto erroring = cli({QStringLiteral("--json"), QStringLiteral("status")});
        QCOMPARE(parseJson(erroring.out).value("signed_in", false), true);
        m_panel.clearFaults();
        const auto online = cli({QStringLiteral("--json"), QStringLiteral("status")});
        QCOMPARE(parseJson(online.out).value("signed_in", false), true);
        // With the fault gone the answer is fresh again, so neither notice may still appear.
        QVERIFY(!online.err.contains(QStringLiteral("did not answer")));
        QVERIFY(!online.err.contains(QStringLiteral("from the cache")));
    }

    // What a command shows from the cache because the panel failed is marked as such: the
    // notice with the cache's own time (of the part shown, in local time) and the reason, exit
    // status 3, and "stale" in the document. Fresh answers carry none of it.
    void cachedDataIsMarkedWhenThePanelFails_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("path"); // the failing endpoint; empty: none fails
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("part"); // whose time the notice gives: "user" or "nodes"
        QTest::addColumn<QString>("notice"); // "%1" stands for the time
        QTest::addColumn<QString>("shown"); // what the cache holds, on standard output
        // Takes plain C strings to keep the table short. The notice and the shown text go through
        // fromUtf8 because they hold Chinese, Thai, Lao and Vietnamese; the other columns are
        // ASCII.
        const auto row
            = [](const char *name, const char *command, const char *path, const char *fault,
                  const char *language, const char *part, const char *notice, const char *shown) {
                  QTest::newRow(name) << QStringList{QString::fromLatin1(command)}
                                      << QString::fromLatin1(path) << QString::fromLatin1(fault)
                                      << QString::fromLatin1(language) << QString::fromLatin1(part)
                                      << QString::fromUtf8(notice) << QString::fromUtf8(shown);
              };
        // Ends with a line break, so nothing may follow the reason. nodesFailed below stops after
        // its colon, as the rest depends on the kind of fault.
        const char *unreachable = "Shown from the cache of %1: Cannot reach server, please try "
                                  "again later\n";
        const char *nodesFailed = "Shown from the cache of %1: Failed to load nodes: ";
        const char *email = "demo@velmora.test";
        const char *node = "香港 01"; // the same name in English and Chinese
        // The account: the sign-in check and the account are one request.
        row("account, account answers 500", "account", "/user/info", "500", "en", "user",
            unreachable, email);
        row("account, account dropped", "account", "/user/info", "drop", "zh", "user",
            "显示的是缓存数据，缓存于 %1: 无法连接服务器，请稍后重试\n", email);
        row("account, account malformed", "account", "/user/info", "malformed", "th", "user",
            "แสดงจากแคชเมื่อ %1: ไม่สามารถเชื่อมต่อเซิร์ฟเวอร์ได้ กรุณาลองใหม่ภายหลัง\n", email);
        row("account, account an HTML page", "account", "/user/info", "html", "vi", "user",
            "Hiển thị từ bộ nhớ đệm lúc %1: Không thể kết nối máy chủ, vui lòng thử lại sau\n",
            email);
        // Status shows both; the older part's time bounds how old the figures may be.
        row("status, account answers 500", "status", "/user/info", "500", "en", "nodes",
            unreachable, email);
        row("status, account dropped", "status", "/user/info", "drop", "lo", "nodes",
            "ສະແດງຈາກແຄຊເມື່ອ %1: ບໍ່ສາມາດເຊື່ອມຕໍ່ເຊີບເວີໄດ້, ກະລຸນາລອງໃໝ່ພາຍຫຼັງ\n", email);
        row("status, account malformed", "status", "/user/info", "malformed", "en", "nodes",
            unreachable, email);
        // The account answers here and only the subscription download fails; that is enough to
        // mark the whole status as stale, with the time of the nodes.
        row("status, subscription download answers 500", "status", "/api/v1/client/subscribe",
            "500", "en", "nodes", nodesFailed, email);
        // The node list.
        row("nodes, subscription address answers 500", "nodes", "/user/getSubscribe", "500", "en",
            "nodes", nodesFailed, node);
        row("nodes, subscription address dropped", "nodes", "/user/getSubscribe", "drop", "en",
            "nodes", nodesFailed, node);
        row("nodes, subscription address malformed", "nodes", "/user/getSubscribe", "malformed",
            "en", "nodes", nodesFailed, node);
        row("nodes, subscription download dropped", "nodes", "/api/v1/client/subscribe", "drop",
            "zh", "nodes", "显示的是缓存数据，缓存于 %1: 加载节点失败: ", node);
        // The account's endpoint fails, yet the time is that of the nodes: the command prints the
        // node list, so the age of that part counts.
        row("nodes, account answers 500", "nodes", "/user/info", "500", "en", "nodes", unreachable,
            node);
        // Fresh answers are not marked.
        row("account, fresh", "account", "", "", "en", "", "", email);
        row("status, fresh", "status", "", "", "en", "", "", email);
        row("nodes, fresh", "nodes", "", "", "en", "", "", node);
    }

    // Runs the command twice under the same fault, as text and as JSON, and holds both to one
    // story: equal exit codes, the same time, the same reason. A fresh row stops early, once
    // neither form mentions a cache.
    void cachedDataIsMarkedWhenThePanelFails()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, path);
        QFETCH(QString, fault);
        QFETCH(QString, language);
        QFETCH(QString, part);
        QFETCH(QString, notice);
        QFETCH(QString, shown);
        const bool fresh = path.isEmpty();
        signIn();
        // The two parts of the cache written at different times, neither of them now.
        const auto now = QDateTime::currentMSecsSinceEpoch();
        // The two times lie 2 hours 17 minutes apart, so a notice that names the wrong part shows
        // another time. Because of the odd minutes, a shift by whole hours, as from a wrong time
        // zone, cannot turn one into the other.
        const qint64 userWritten = now - 3 * kHourMs;
        const qint64 nodesWritten = now - 5 * kHourMs - 17 * 60 * 1000;
        {
            // The inner block ends the life of this object, whose destructor writes the changes
            // out. The binary must find the new times in the file when it starts.
            QSettings preferences(m_preferences, QSettings::IniFormat);
            preferences.setValue(QStringLiteral("cache_user_timestamp"), userWritten);
            preferences.setValue(QStringLiteral("cache_nodes_timestamp"), nodesWritten);
        }
        // Set only after signIn, which itself needs a panel that answers.
        if (!fresh)
            m_panel.setFault(path, panelFault(fault));
        auto env = environment();
        // A zone away from UTC shows whether the notice uses local time: an entry written at 10:00
        // UTC must read 17:00.
        env.insert(QStringLiteral("TZ"), kCliTimeZone);
        const QStringList options{QStringLiteral("--lang"), language};

        const auto text = cli(options + arguments, {}, env);
        QVERIFY2(text.exitCode == (fresh ? 0 : 3), qPrintable(failure(text)));
        QVERIFY2(text.out.contains(shown), qPrintable(failure(text)));
        // The second run meets the same fault. The first must not have touched the stored times,
        // or cached_at would no longer match the value written above.
        const auto json = cli(QStringList{QStringLiteral("--json")} + options + arguments, {}, env);
        QVERIFY2(json.exitCode == text.exitCode, qPrintable(failure(json)));
        const auto document = parseJson(json.out);
        QVERIFY2(document.is_object(), qPrintable(failure(json)));
        QCOMPARE(document.value("ok", false), true);
        QCOMPARE(document.value("stale", !fresh), !fresh);
        if (fresh) {
            QVERIFY2(!text.err.contains(QStringLiteral("cache")), qPrintable(failure(text)));
            QVERIFY(!document.contains("stale_reason") && !document.contains("cached_at"));
            return;
        }
        const qint64 written = part == u"user" ? userWritten : nodesWritten;
        // Formatted with the fixed offset and not in this machine's zone, so the text agrees with
        // the TZ given to the child. It ends at the minutes, as the notice does.
        const auto when = QDateTime::fromMSecsSinceEpoch(written, QTimeZone(kCliUtcOffsetSeconds))
                              .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        const QString expected = QStringLiteral("velmora-cli: ") + notice.arg(when);
        QVERIFY2(text.err.contains(expected), qPrintable(expected + u'\n' + failure(text)));
        QCOMPARE(text.err.count(QStringLiteral("velmora-cli: ")), 1); // said once, not twice
        // The cache keeps milliseconds and the document seconds. Integer division drops the rest:
        // 1700000000999 becomes 1700000000.
        QCOMPARE(document.value("cached_at", qint64(0)), written / 1000);
        const auto reason = QString::fromStdString(document.value("stale_reason", std::string()));
        // The document's reason must be the very text that follows the time in the notice, so a
        // script and a user read the same cause.
        QVERIFY2(!reason.isEmpty() && text.err.contains(when + QStringLiteral(": ") + reason),
            qPrintable(reason + u'\n' + failure(text)));
    }

    // Without a saved copy there is nothing to fall back to: the command fails as before, and a
    // panel that refuses the sign-in still signs out.
    void withoutACacheAFailedLoadFails_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("dropKey"); // the cache entry removed first
        QTest::addColumn<QString>("message");
        QTest::newRow("account, account answers 500, no saved account") << "account"
                                                                        << "/user/info"
                                                                        << "500"
                                                                        << "cache_user_json"
                                                                        << "Cannot reach server";
        QTest::newRow("nodes, subscription address answers 500, no saved list")
            << "nodes"
            << "/user/getSubscribe"
            << "500"
            << "cache_nodes_json"
            << "Failed to load nodes";
        QTest::newRow("nodes, subscription download dropped, no saved list")
            << "nodes"
            << "/api/v1/client/subscribe"
            << "drop"
            << "cache_nodes_json"
            << "Failed to load nodes";
        // Nothing is removed from the cache in the 403 rows: a refusal must win over saved data
        // and give "not signed in", not the old account.
        QTest::newRow("account, account answers 403") << "account"
                                                      << "/user/info"
                                                      << "403"
                                                      << ""
                                                      << "not signed in";
        QTest::newRow("nodes, account answers 403") << "nodes"
                                                    << "/user/info"
                                                    << "403"
                                                    << ""
                                                    << "not signed in";
    }

    // The counterpart of the cached rows: exit code 1, no output, no word of the cache, and no
    // "stale" in the document. The stored sign-in must survive a 500 or a dropped connection and
    // be gone after a 403, which the last check states as one comparison.
    void withoutACacheAFailedLoadFails()
    {
        QFETCH(QString, command);
        QFETCH(QString, path);
        QFETCH(QString, fault);
        QFETCH(QString, dropKey);
        QFETCH(QString, message);
        signIn();
        // Done after signIn, because a sign-in may write the entry again. The temporary object
        // saves the file when the statement ends, before the binary starts.
        if (!dropKey.isEmpty())
            QSettings(m_preferences, QSettings::IniFormat).remove(dropKey);
        m_panel.setFault(path, panelFault(fault));
        const QStringList english{QStringLiteral("--lang"), QStringLiteral("en")};
        const auto run = cli(english + QStringList{command});
        QVERIFY2(run.exitCode == 1, qPrintable(failure(run)));
        QVERIFY2(run.out.isEmpty(), qPrintable(failure(run)));
        QVERIFY2(run.err.startsWith(QStringLiteral("velmora-cli: ")), qPrintable(failure(run)));
        QVERIFY2(run.err.contains(message), qPrintable(failure(run)));
        QVERIFY2(!run.err.contains(QStringLiteral("from the cache")), qPrintable(failure(run)));
        // After a 403 the text run has already signed out, so this run may start without an
        // account; it still has to print a document that says ok is false.
        const auto json = parseJson(
            cli(QStringList{QStringLiteral("--json")} + english + QStringList{command}).out);
        QCOMPARE(json.value("ok", true), false);
        QVERIFY(!json.contains("stale"));
        QCOMPARE(
            stored(m_preferences, QStringLiteral("secure_auth_data")).isEmpty(), fault == u"403");
    }

    // For nodes --refresh the rows break the two steps apart: the request for the subscription
    // address and the download itself. The drop column chooses between a cut connection and an
    // answer with status 500.
    void failedFetchesAreFailuresNotEmptyResults_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("drop");
        const auto row = [](const char *name, QStringList arguments, const char *path, bool drop) {
            QTest::newRow(name) << arguments << QString::fromLatin1(path) << drop;
        };
        const QStringList refresh{QStringLiteral("nodes"), QStringLiteral("--refresh")};
        row("nodes --refresh, download answers 500", refresh, "/api/v1/client/subscribe", false);
        row("nodes --refresh, download dropped", refresh, "/api/v1/client/subscribe", true);
        row("nodes --refresh, address request dropped", refresh, "/user/getSubscribe", true);
        row("plans", {QStringLiteral("plans")}, "/user/plan/fetch", false);
        row("orders", {QStringLiteral("orders")}, "/user/order/fetch", true);
        row("notices", {QStringLiteral("notices")}, "/user/notice/fetch", false);
        // The plan list is needed before anything can be ordered, so the purchase has to end when
        // it cannot be loaded.
        row("buy without the plan list",
            {QStringLiteral("buy"), QStringLiteral("1"), QStringLiteral("month"),
                QStringLiteral("--method"), QStringLiteral("3")},
            "/user/plan/fetch", false);
    }

    // A load that failed must not look like an empty list: exit code 1, nothing on standard
    // output, and the saved nodes exactly as they were.
    void failedFetchesAreFailuresNotEmptyResults()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, path);
        QFETCH(bool, drop);
        signIn();
        const auto cachedNodes = stored(m_preferences, QStringLiteral("cache_nodes_json"));
        // Guards the comparison at the end, where two empty strings would be equal and prove
        // nothing.
        QVERIFY(cachedNodes.contains(QStringLiteral("Singapore 02")));
        TestPanel::Fault fault;
        fault.kind = drop ? TestPanel::Fault::Kind::Drop : TestPanel::Fault::Kind::Respond;
        fault.status = 500;
        fault.body = "{\"message\":\"down\"}";
        m_panel.setFault(path, fault);
        const auto run = cli(arguments);
        QVERIFY2(run.exitCode == 1, qPrintable(failure(run)));
        QVERIFY2(run.out.isEmpty(), qPrintable(failure(run)));
        QVERIFY2(run.err.startsWith(QStringLiteral("velmora-cli: ")), qPrintable(failure(run)));
        // The saved list is not replaced by an empty one.
        QCOMPARE(stored(m_preferences, QStringLiteral("cache_nodes_json")), cachedNodes);
    }

    // Compares the printed traffic with the panel's own numbers: used is upload plus download,
    // total the account's quota. A second run, with the subscription request failing, must print a
    // dash in place of the figure.
    void accountTrafficComesFromTheSubscription()
    {
        signIn();
        const auto &user = m_panel.state()["users"][0];
        const auto used = user["u"].get<qint64>() + user["d"].get<qint64>();
        const auto total = user["transfer_enable"].get<qint64>();
        // With no usage at all, the checks below could not tell a real figure from a missing one.
        QVERIFY(used > 0);
        // One GB is 1024 * 1024 * 1024 bytes here, so 1610612736 bytes read "1.50".
        const auto gb = [](qint64 bytes) {
            return QString::number(double(bytes) / (1024.0 * 1024.0 * 1024.0), 'f', 2);
        };
        const auto text = cli({QStringLiteral("account")});
        QVERIFY2(text.exitCode == 0, qPrintable(failure(text)));
        QVERIFY2(text.out.contains(QStringLiteral("%1 GB / %2 GB").arg(gb(used), gb(total))),
            qPrintable(text.out));
        const auto json = parseJson(cli({QStringLiteral("--json"), QStringLiteral("account")}).out);
        QCOMPARE(json.value("traffic_used", qint64(-1)), used);
        QCOMPARE(json.value("traffic_total", qint64(-1)), total);

        // Without the subscription information the traffic is unknown, not zero.
        TestPanel::Fault fault;
        fault.status = 500;
        fault.body = "{}";
        m_panel.setFault(QStringLiteral("/user/getSubscribe"), fault);
        const auto unknown = cli({QStringLiteral("account")});
        // The exit code is 1 although the account is still printed: the command shows what it has
        // and reports that a part is missing.
        QCOMPARE(unknown.exitCode, 1);
        QVERIFY2(!unknown.out.contains(QStringLiteral("0.00 GB /")), qPrintable(unknown.out));
        QVERIFY2(unknown.out.contains(QRegularExpression(QStringLiteral("Traffic used\\s+-"))),
            qPrintable(unknown.out));
    }

    // The first column chooses which of the panel's texts is made hostile. plans is there twice
    // because its name has to stay on one line while its content may span several.
    void controlCharactersFromThePanelAreShownEscaped_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("node name") << "node" << QStringList{QStringLiteral("nodes")};
        QTest::newRow("notice title") << "notice" << QStringList{QStringLiteral("notices")};
        QTest::newRow("plan name") << "plan" << QStringList{QStringLiteral("plans")};
        QTest::newRow("plan content") << "content" << QStringList{QStringLiteral("plans")};
    }

    // Puts terminal control sequences into a text that the panel supplies and looks at both
    // outputs. The table must show them as visible escapes such as \x1b; the JSON must carry the
    // characters themselves, in its own notation.
    void controlCharactersFromThePanelAreShownEscaped()
    {
        QFETCH(QString, what);
        QFETCH(QStringList, arguments);
        signIn();
        // Clears the screen, sets the window title, and starts a fake table row.
        const std::string hostile = "Evil\x1b[2J\x1b]0;owned\x07\r\n   9  Fake";
        const QStringList links{m_vmess->shareLink(QStringLiteral("香港 01")),
            m_shadowsocks->shareLink(QStringLiteral("Singapore 02"))};
        // A reference, so the assignments below change what the panel serves. The old entries are
        // copied first and put back after the two runs.
        auto &state = m_panel.state();
        const auto oldNotice = state["notices"][0];
        const auto oldPlan = state["plans"][0];
        // A node's name travels in the fragment of its link, so the same hostile text is
        // percent-encoded here: %1B for ESC, %07 for BEL, %0D%0A for the line break.
        if (what == u"node")
            m_panel.setSubscriptionLinks(kDemoEmail,
                links
                    + QStringList{QStringLiteral(
                        "vless://0b1c2d3e-0000-4000-8000-000000000001@127.0.0.1:9?type=tcp#Evil"
                        "%1B%5B2J%1B%5D0%3Bowned%07%0D%0A%20%20%209%20%20Fake")});
        else if (what == u"notice")
            state["notices"][0]["title"] = hostile;
        else if (what == u"plan")
            state["plans"][0]["name"] = hostile;
        else
            state["plans"][0]["content"] = hostile;

        const auto text = cli(arguments);
        const auto json = cli(QStringList{QStringLiteral("--json")} + arguments);
        // Restored before the checks start, so a failing one cannot leave the hostile texts to
        // later tests.
        m_panel.setSubscriptionLinks(kDemoEmail, links);
        state["notices"][0] = oldNotice;
        state["plans"][0] = oldPlan;

        QVERIFY2(text.exitCode == 0, qPrintable(failure(text)));
        QVERIFY2(!text.out.contains(QChar(0x1b)) && !text.out.contains(QChar(0x07))
                && !text.out.contains(u'\r'),
            qPrintable(text.out));
        QVERIFY2(text.out.contains(QStringLiteral("Evil\\x1b[2J\\x1b]0;owned\\x07")),
            qPrintable(text.out));
        // A name stays on its line; a multi-line plan text keeps its line break.
        QCOMPARE(text.out.contains(QStringLiteral("\\x0a")), what != u"content");
        // JSON carries the text itself, escaped the JSON way (the plan list has no content).
        const auto document = parseJson(json.out);
        QVERIFY2(document.is_object(), qPrintable(json.out));
        if (what != u"content")
            QVERIFY(document.dump().find("Evil\\u001b[2J") != std::string::npos);
    }

    // The rows sit on either side of the limit of 30 failed checks in a row: at 30 the command
    // gives up with exit code 1, after 29 it goes on and ends with 0 once the order is paid.
    void buyStopsAskingWhenThePanelNeverTellsTheStatus_data()
    {
        QTest::addColumn<int>("failingChecks");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("30 failed checks in a row") << 30 << 1;
        QTest::newRow("29 failed checks, then paid") << 29 << 0;
    }

    void buyStopsAskingWhenThePanelNeverTellsTheStatus()
    {
        QFETCH(int, failingChecks);
        QFETCH(int, exitCode);
        signIn();
        // Iterates by reference, so the new status lands in the panel's state. A copy would leave
        // the order pending, and the purchase would be refused before its first check.
        for (auto &order : m_panel.state()["orders"]) {
            if (order.value("status", -1) == 0)
                order["status"] = 2; // no pending order may block the purchase
        }
        TestPanel::Fault fault;
        fault.status = 500;
        fault.body = "{}";
        // The number of answers the fault lasts for; after that the panel answers as usual. This
        // is all that separates the two rows.
        fault.remaining = failingChecks;
        m_panel.setFault(QStringLiteral("/user/order/check"), fault);
        const auto checks = [this] {
            int count = 0;
            for (const auto &request : m_panel.requests())
                count += request.path == u"/api/v1/user/order/check" ? 1 : 0;
            return count;
        };
        const int before = checks();
        auto env = environment();
        // With 5 ms between polls, 30 checks need about 150 ms of waiting instead of 30 normal
        // intervals.
        env.insert(QStringLiteral("VELMORA_CLI_POLL_INTERVAL_MS"), QStringLiteral("5"));
        const QStringList arguments{QStringLiteral("buy"), QStringLiteral("1"),
            QStringLiteral("month"), QStringLiteral("--method"), QStringLiteral("3")};
        auto process = start(arguments, {}, env);
        QVERIFY(process);
        if (exitCode == 0) {
            // Past the failures the panel answers "pending"; then the order is paid.
            QTRY_VERIFY_WITH_TIMEOUT(checks() >= before + failingChecks + 2, 15000);
            QString tradeNo;
            // The orders that were pending have been set to 2 above, so the one with status 0 is
            // the purchase just made.
            for (const auto &order : m_panel.state()["orders"]) {
                if (order.value("status", -1) == 0)
                    tradeNo = QString::fromStdString(order["trade_no"].get<std::string>());
            }
            QVERIFY(m_panel.markOrderPaid(tradeNo));
        }
        const auto run = finish(*process, arguments, 30000);
        QVERIFY2(run.finished, qPrintable(failure(run)));
        QVERIFY2(run.exitCode == exitCode, qPrintable(failure(run)));
        if (exitCode == 1) {
            // Exactly 30 requests: one fewer would mean giving up too early, one more asking past
            // the limit.
            QCOMPARE(checks() - before, failingChecks);
            QVERIFY2(run.err.contains(QStringLiteral("stays pending")), qPrintable(run.err));
            // Nothing was read from the process before finish in this row, so run.out holds the
            // payment address as well.
            const auto tradeNo
                = QRegularExpression(QStringLiteral("/pay/(\\w+)")).match(run.out).captured(1);
            // Giving up is no cancellation: the order must still be unpaid in the panel, as the
            // message says.
            QCOMPARE(m_panel.orderStatus(tradeNo), 0);
        }
    }

    // Besides mistakes that parsing finds, there are rows that only the account's data can reveal,
    // such as a payment method that does not exist. These count as usage errors as well and must
    // exit with 2, not 1.
    void usageErrorsChangeNothing_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        const auto row = [](const char *name, QStringList arguments, const char *message) {
            QTest::newRow(name) << arguments << QString::fromUtf8(message);
        };
        row("no command", {}, "no command given");
        row("unknown command", {QStringLiteral("teleport")}, "unknown command \"teleport\"");
        row("missing argument", {QStringLiteral("select")}, "usage: velmora-cli select");
        row("extra argument", {QStringLiteral("status"), QStringLiteral("now")},
            "usage: velmora-cli status");
        row("option of another command", {QStringLiteral("nodes"), QStringLiteral("--all")},
            "nodes has no option --all");
        row("option without its value",
            {QStringLiteral("buy"), QStringLiteral("1"), QStringLiteral("month"),
                QStringLiteral("--method")},
            "--method needs a value");
        row("switch with a value", {QStringLiteral("nodes"), QStringLiteral("--refresh=yes")},
            "--refresh takes no value");
        row("unsupported language",
            {QStringLiteral("--lang"), QStringLiteral("fr"), QStringLiteral("status")},
            "--lang must be one of");
        row("password as an argument is not an option",
            {QStringLiteral("login"), kDemoEmail, QStringLiteral("--password"), kDemoPassword},
            "login has no option --password");
        // start gives the child a pipe as standard input, so there is no terminal there on which
        // to ask for the password.
        row("no terminal and no --password-stdin", {QStringLiteral("login"), kDemoEmail},
            "--password-stdin");
        row("plan id not a number",
            {QStringLiteral("buy"), QStringLiteral("basic"), QStringLiteral("month")},
            "PLAN_ID must be a number");
        row("unknown cycle", {QStringLiteral("buy"), QStringLiteral("1"), QStringLiteral("weekly")},
            "unknown cycle \"weekly\"");
        // jsonListsMatchThePanel shows that the first plan has no half-year price. The cycle
        // itself is a known one, unlike "weekly" above.
        row("cycle the plan does not sell",
            {QStringLiteral("buy"), QStringLiteral("1"), QStringLiteral("half_year"),
                QStringLiteral("--method"), QStringLiteral("3")},
            "plan #1 is not sold");
        row("unknown plan",
            {QStringLiteral("buy"), QStringLiteral("99"), QStringLiteral("month"),
                QStringLiteral("--method"), QStringLiteral("3")},
            "no plan #99");
        row("unknown payment method",
            {QStringLiteral("buy"), QStringLiteral("1"), QStringLiteral("month"),
                QStringLiteral("--method"), QStringLiteral("42")},
            "no payment method 42");
        // The subscription has two nodes, so 3 is the first number past the end.
        row("node index out of range", {QStringLiteral("select"), QStringLiteral("3")},
            "unknown node \"3\"");
        row("unknown node name",
            {QStringLiteral("connect"), QStringLiteral("--node"), QStringLiteral("Mars")},
            "unknown node \"Mars\"");
        row("latency of a node and --all",
            {QStringLiteral("latency"), QStringLiteral("1"), QStringLiteral("--all")}, "not both");
    }

    // Selects node 2 first, so that there is a selection to lose. Then it notes that choice and
    // the number of orders, runs the wrong command, and requires both to be unchanged, the port
    // closed and the account still signed in.
    void usageErrorsChangeNothing()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        signIn();
        const auto select = cli({QStringLiteral("select"), QStringLiteral("2")});
        QCOMPARE(select.exitCode, 0);
        const auto lastNode = stored(m_preferences, QStringLiteral("last_node_url"));
        const auto ordersBefore = m_panel.state()["orders"].size();

        const auto run = cli(arguments);
        QVERIFY2(run.exitCode == 2, qPrintable(failure(run)));
        QVERIFY2(run.err.contains(message), qPrintable(failure(run)));
        QVERIFY(run.out.isEmpty());
        QVERIFY(!LocalProxy::inboundOpen());
        QCOMPARE(stored(m_preferences, QStringLiteral("last_node_url")), lastNode);
        QCOMPARE(m_panel.state()["orders"].size(), ordersBefore);
        QVERIFY(!stored(m_preferences, QStringLiteral("secure_auth_data")).isEmpty());
    }

    // Failures are among the rows because a script needs a document for them too. "--bogus" fails
    // before any command is known, yet the --json in front of it must already be in force.
    void jsonOutputIsOneDocument_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("key"); // a member the document must have
        const auto row
            = [](const char *name, QStringList arguments, int exitCode, const char *key) {
                  QTest::newRow(name) << arguments << exitCode << QString::fromLatin1(key);
              };
        row("status", {QStringLiteral("status")}, 0, "plan");
        row("account", {QStringLiteral("account")}, 0, "user");
        row("nodes", {QStringLiteral("nodes")}, 0, "nodes");
        row("plans", {QStringLiteral("plans")}, 0, "plans");
        row("orders", {QStringLiteral("orders")}, 0, "orders");
        row("notices", {QStringLiteral("notices")}, 0, "notices");
        row("config", {QStringLiteral("config")}, 0, "settings");
        // Exit code 1 stands for a request that was understood but failed, 2 for a mistake in the
        // arguments, as in the next rows.
        row("redeem a used card", {QStringLiteral("redeem"), QStringLiteral("VELMORA-USED")}, 1,
            "error");
        row("usage error", {QStringLiteral("select"), QStringLiteral("Mars")}, 2, "error");
        row("parse error before the command", {QStringLiteral("--bogus")}, 2, "error");
    }

    void jsonOutputIsOneDocument()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, key);
        signIn();
        const auto run = cli(QStringList{QStringLiteral("--json")} + arguments);
        QVERIFY2(run.exitCode == exitCode, qPrintable(failure(run)));
        const auto document = parseJson(run.out);
        // Also the check that there is only one document: the parser accepts nothing but white
        // space after the first value, so a stray line or a second object gives a discarded
        // result.
        QVERIFY2(document.is_object(), qPrintable(run.out));
        QCOMPARE(document.value("ok", exitCode != 0), exitCode == 0);
        QVERIFY2(document.contains(key.toStdString()), qPrintable(run.out));
    }

    // Goes by position: entry 1 of the nodes is the Shadowsocks server, and entry 1 of the plans
    // is the one whose prices the panel sends as text. The JSON must give them as numbers all the
    // same.
    void jsonListsMatchThePanel()
    {
        signIn();
        const auto nodes = parseJson(cli({QStringLiteral("--json"), QStringLiteral("nodes")}).out);
        QCOMPARE(int(nodes["nodes"].size()), 2);
        QCOMPARE(nodes["nodes"][1]["port"].get<int>(), int(m_shadowsocks->port()));
        QCOMPARE(nodes["nodes"][1]["protocol"].get<std::string>(), std::string("ss"));
        const auto plans = parseJson(cli({QStringLiteral("--json"), QStringLiteral("plans")}).out);
        // Plan 2's prices arrive as texts.
        QCOMPARE(plans["plans"][1]["prices"]["month_price"].get<int>(), 3000);
        QVERIFY(!plans["plans"][0]["prices"].contains("half_year_price"));
        const auto text
            = cli({QStringLiteral("--lang"), QStringLiteral("en"), QStringLiteral("plans")});
        QVERIFY2(text.out.contains(QStringLiteral("Monthly (month) · ¥15")), qPrintable(text.out));
        QVERIFY2(
            text.out.contains(QStringLiteral("Quarterly (quarter) · ¥40")), qPrintable(text.out));
    }

    // The panel keeps in total_amount what is left to pay once the discount and the balance
    // are taken off: that is the amount due, and the three together the original price.
    void ordersShowTheAmountDueAndTheOriginalPrice()
    {
        signIn();
        const auto tradeNo = QStringLiteral("2024090108080811223344556"); // 1000 + 200 + 300
        const auto json = parseJson(cli({QStringLiteral("--json"), QStringLiteral("orders")}).out);
        QVERIFY(json["orders"].is_array());
        // Looked up by trade number and not by position, since the purchase tests add orders to
        // the list.
        const auto order = std::find_if(
            json["orders"].begin(), json["orders"].end(), [&tradeNo](const OrderedJson &entry) {
                return entry.value("trade_no", std::string()) == tradeNo.toStdString();
            });
        QVERIFY(order != json["orders"].end());
        QCOMPARE(order->value("amount_due", -1.0), 1000.0);
        // The amount due plus both deductions: 1000 + 200 + 300 = 1500.
        QCOMPARE(order->value("original_amount", -1.0), 1500.0);

        const auto text
            = cli({QStringLiteral("--lang"), QStringLiteral("en"), QStringLiteral("orders")});
        QVERIFY2(text.exitCode == 0, qPrintable(failure(text)));
        const auto lines = text.out.split(u'\n');
        const auto row = std::find_if(lines.begin(), lines.end(),
            [&tradeNo](const QString &line) { return line.startsWith(tradeNo); });
        QVERIFY2(row != lines.end(), qPrintable(text.out));
        // The JSON counts in hundredths, the table in whole yuan with decimals: 1000 reads ¥10.00
        // and 1500 reads ¥15.00.
        QVERIFY2(row->contains(QStringLiteral("¥10.00")), qPrintable(*row));
        QVERIFY2(row->endsWith(QStringLiteral("Original price: ¥15.00")), qPrintable(*row));
    }

    void parseShowsWhatThePanelClientBuilds_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("fromStdin");
        // Read once and used in two rows, as it is and as Base64, so both forms of the same
        // subscription are covered.
        const auto mixed = readFile(qEnvironmentVariable("VELMORA_SOURCE_DIR")
            + QStringLiteral("/tests/data/subscription/mixed_links.txt"))
                               .toUtf8();
        QTest::newRow("plain file") << mixed << false;
        QTest::newRow("Base64 on standard input") << mixed.toBase64() << true;
        QTest::newRow("CRLF and blank lines")
            << QByteArray("\r\n\r\nvless://0b1c2d3e-0000-4000-8000-000000000001@n.example.net:443"
                          "?security=tls#N%201\r\n\r\nnot a link\r\n")
            << false;
        QTest::newRow("nothing usable") << QByteArray("trojan://x@h:1#T\n") << true;
    }

    // Takes the client's own SubscriptionParser as the measure: the binary must print, in the same
    // order, the nodes that parseText builds from the same text. The body is then parsed again
    // without --show-secrets, where ids and links must be hidden while the names stay readable.
    void parseShowsWhatThePanelClientBuilds()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, fromStdin);
        QStringList arguments{
            QStringLiteral("--json"), QStringLiteral("parse"), QStringLiteral("--show-secrets")};
        // With a path among the arguments the binary reads the file; without one it reads standard
        // input, which then carries the body.
        if (!fromStdin) {
            const auto path = m_home.filePath(QStringLiteral("subscription.txt"));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(body);
            file.close();
            arguments << path;
        }
        const auto run = cli(arguments, fromStdin ? body : QByteArray());
        QVERIFY2(run.exitCode == 0, qPrintable(failure(run)));
        const auto expected = SubscriptionParser::parseText(QString::fromUtf8(body));
        OrderedJson expectedJson = OrderedJson::array();
        for (const auto &node : expected)
            expectedJson.push_back(node.toJson());
        // Compared as text, so the order of the members counts as well, and a failure prints both
        // lists.
        QCOMPARE(QString::fromStdString(parseJson(run.out)["nodes"].dump()),
            QString::fromStdString(expectedJson.dump()));

        // Without --show-secrets no user id or share link is printed, in text or JSON.
        const auto masked = cli({QStringLiteral("--json"), QStringLiteral("parse")}, body);
        const auto text = cli({QStringLiteral("parse"), QStringLiteral("--verbose")}, body);
        for (const auto &node : expected) {
            // The text run is verbose, so its standard error is searched along with the table.
            for (const auto &output : {masked.out, QString(text.out + text.err)}) {
                // Any text contains the empty string, so a node without an id has to be left out
                // of this check.
                if (!node.uuid.isEmpty())
                    QVERIFY2(!output.contains(node.uuid), qPrintable(output));
                QVERIFY2(!output.contains(node.url), qPrintable(output));
            }
            QVERIFY(text.out.contains(node.name));
        }
        // One line for each node; a list without nodes still takes one line.
        QCOMPARE(text.out.split(u'\n', Qt::SkipEmptyParts).size(),
            expected.isEmpty() ? 1 : expected.size());
    }

    // The documents a script reads stay as they are: masked records of every field, and the
    // table, for a subscription of every kind of link.
    void parseOutputIsTheFixedDocument_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("expectedFile");
        QTest::newRow("json, masked")
            << QStringList{QStringLiteral("--json")} << QStringLiteral("parse_mixed_links.json");
        QTest::newRow("table") << QStringList() << QStringLiteral("parse_mixed_links.txt");
    }

    void parseOutputIsTheFixedDocument()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, expectedFile);
        const auto source = qEnvironmentVariable("VELMORA_SOURCE_DIR");
        const auto run = cli(options
            + QStringList{QStringLiteral("parse"),
                source + QStringLiteral("/tests/data/subscription/mixed_links.txt")});
        QVERIFY2(run.exitCode == 0, qPrintable(failure(run)));
        // The whole output is compared, so a new column or member also needs new files in
        // tests/data/cli.
        QCOMPARE(run.out, readFile(source + QStringLiteral("/tests/data/cli/") + expectedFile));
    }

    // Without a document the reason is the builder's own line, in the message and in --json.
    void exportConfigWithoutADocumentGivesTheReason_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("reason");
        QTest::newRow("unsupported scheme") << QStringLiteral("trojan://pw@h.example.net:443#T")
                                            << QStringLiteral("不支持的协议: trojan");
        // "!!!" has no colon, so it is no plain method and password, and "!" is outside the Base64
        // alphabet.
        QTest::newRow("ss user-info neither plain nor Base64")
            << QStringLiteral("ss://!!!@h.example.net:1#x")
            << QStringLiteral("解析 SS Base64 用户信息失败: 不是有效的Base64");
        // 99999 is above 65535, the highest port there is.
        QTest::newRow("vless port out of range")
            << QStringLiteral("vless://id@host.example.net:99999#x")
            << QStringLiteral("解析Vless配置失败: 链接的主机或端口无效");
        // The expected reason speaks of the contents and not of Base64: decoding succeeds here,
        // and the step after it fails.
        QTest::newRow("vmess body not JSON") << QStringLiteral(
            "vmess://bm90IGpzb24=") << QStringLiteral("解析Vmess配置失败: 链接内容不是JSON对象");
    }

    void exportConfigWithoutADocumentGivesTheReason()
    {
        QFETCH(QString, link);
        QFETCH(QString, reason);
        // The sentence in front is the command's and stays English; the reason is passed on word
        // for word, in Chinese.
        const QString message = QStringLiteral("no Xray document for this node: ") + reason;
        const auto text = cli({QStringLiteral("export-config"), link});
        QCOMPARE(text.exitCode, 1);
        QVERIFY(text.out.isEmpty());
        QVERIFY2(text.err.contains(QStringLiteral("velmora-cli: ") + message + u'\n'),
            qPrintable(failure(text)));

        const auto json = cli({QStringLiteral("--json"), QStringLiteral("export-config"), link});
        QCOMPARE(json.exitCode, 1);
        // The members are added in the order in which the binary must print them, because the
        // comparison below is of text, with an indent of two and a final line break.
        OrderedJson expected = OrderedJson::object();
        expected["ok"] = false;
        expected["error"] = message.toStdString();
        expected["reasons"] = OrderedJson::array({reason.toStdString()});
        QCOMPARE(json.out, QString::fromStdString(expected.dump(2)) + u'\n');
    }

    void exportConfigPrintsTheEngineDocument_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("expectedFile");
        QTest::newRow("ss plain user-info")
            << QStringLiteral("ss://aes-256-gcm:s3cret-pass@ss.example.net:8388#SS")
            << QStringLiteral("ss_plain.json");
        QTest::newRow("vless plain")
            << QStringLiteral("vless://5f0c1b4e-6a1d-4a58-9d3e-2f6c7a8b9c0d@plain.example.net:8443"
                              "?encryption=none&security=&type=tcp&headerType=none#Plain")
            << QStringLiteral("vless_plain.json");
    }

    // Compares the printed document with the fixture after parsing, so white space does not count
    // but the order of members does. The compact form must fit on one line, and --pretty may
    // change nothing but the layout.
    void exportConfigPrintsTheEngineDocument()
    {
        QFETCH(QString, link);
        QFETCH(QString, expectedFile);
        const auto expected = parseJson(readFile(qEnvironmentVariable("VELMORA_SOURCE_DIR")
            + QStringLiteral("/tests/data/xray/") + expectedFile));
        // A missing or broken fixture ends the test here, before two unusable values could be
        // compared.
        QVERIFY(expected.is_object());
        // The probe host of the fixtures' settings.
        auto env = environment();
        // The default environment would name the suite's running probe server, which is not the
        // one written in the fixtures.
        env.insert(
            QStringLiteral("VELMORA_CONNECTIVITY_PROBE_HOST"), QStringLiteral("probe.test:8443"));
        const auto compact = cli({QStringLiteral("export-config"), link}, {}, env);
        QVERIFY2(compact.exitCode == 0, qPrintable(failure(compact)));
        // trimmed takes off the final line break, so zero breaks mean a single line.
        QCOMPARE(compact.out.trimmed().count(u'\n'), 0);
        QCOMPARE(QString::fromStdString(parseJson(compact.out).dump()),
            QString::fromStdString(expected.dump()));
        const auto pretty
            = cli({QStringLiteral("export-config"), QStringLiteral("--pretty"), link}, {}, env);
        QVERIFY(pretty.out.count(u'\n') > 10);
        QCOMPARE(QString::fromStdString(parseJson(pretty.out).dump()),
            QString::fromStdString(expected.dump()));
    }

    // Exports a node by its number, then tries a link of a kind for which there is no document.
    void exportConfigOfANodeAndOfNothing()
    {
        signIn();
        const auto byIndex = cli({QStringLiteral("export-config"), QStringLiteral("2")});
        QVERIFY2(byIndex.exitCode == 0, qPrintable(failure(byIndex)));
        const auto document = parseJson(byIndex.out);
        QCOMPARE(document["inbounds"][0]["port"].get<int>(), int(kLocalPort));
        // The port tells which node was exported: number 2 is the Shadowsocks server. The searched
        // text has no space after the colon, which fits the compact form only.
        QVERIFY(byIndex.out.contains(QStringLiteral("\"port\":%1").arg(m_shadowsocks->port())));

        const auto unsupported = cli(
            {QStringLiteral("export-config"), QStringLiteral("trojan://pw@h.example.net:443#T")});
        QCOMPARE(unsupported.exitCode, 1);
        QVERIFY(unsupported.out.isEmpty());
        QVERIFY2(
            unsupported.err.contains(QStringLiteral("不支持的协议")), qPrintable(unsupported.err));
        // The part of the link before the host is a credential and must not come back in the error
        // message.
        QVERIFY(!unsupported.err.contains(QStringLiteral("pw@")));
    }

    // Logging out also closes the way to the saved nodes: the command answers "not signed in" with
    // exit code 1, where a mere panel failure would have shown the cache with 3.
    void logoutForgetsTheAccount()
    {
        signIn();
        const auto run = cli({QStringLiteral("logout")});
        QVERIFY2(run.exitCode == 0, qPrintable(failure(run)));
        QVERIFY(stored(m_preferences, QStringLiteral("secure_auth_data")).isEmpty());
        const auto nodes = cli({QStringLiteral("nodes")});
        QCOMPARE(nodes.exitCode, 1);
        QVERIFY(nodes.err.contains(QStringLiteral("not signed in")));
    }

    // Both programs name the build: product and version, the commit it was configured from and
    // the Qt it runs on. The window answers before its toolkit starts: with no usable platform
    // plugin it would abort otherwise.
    void versionNamesTheBuild_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("json");
        QTest::newRow("velmora-cli --version")
            << "velmora-cli" << QStringList{QStringLiteral("--version")} << false;
        // The command is logout on purpose: had it run, the sign-in checked at the end of the test
        // would be gone.
        QTest::newRow("after a command, which does not run")
            << "velmora-cli" << QStringList{QStringLiteral("logout"), QStringLiteral("--version")}
            << false;
        QTest::newRow("velmora-cli --json --version")
            << "velmora-cli" << QStringList{QStringLiteral("--json"), QStringLiteral("--version")}
            << true;
        QTest::newRow("velmora --version, no display")
            << "velmora" << QStringList{QStringLiteral("--version")} << false;
    }

    // Asks git for the commit itself, so the expected text does not come from the program under
    // test, and then compares the complete output.
    void versionNamesTheBuild()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(bool, json);
        signIn();
        const auto source = qEnvironmentVariable("VELMORA_SOURCE_DIR");
        QProcess git;
        git.setWorkingDirectory(source);
        // Prints two lines in the order of the options: the top directory of the working tree,
        // then the short commit.
        git.start(QStringLiteral("git"),
            {QStringLiteral("rev-parse"), QStringLiteral("--show-toplevel"),
                QStringLiteral("--short"), QStringLiteral("HEAD")});
        const bool gitRan = git.waitForFinished(10000) && git.exitCode() == 0;
        const auto lines = QString::fromUtf8(git.readAllStandardOutput()).split(u'\n');
        // The top directory must be the source directory itself. A source tree copied into some
        // other repository would otherwise be given that repository's commit; there, and when git
        // fails, the expected value is "unknown". Canonical paths keep a symbolic link from
        // spoiling the comparison.
        const bool checkout = gitRan && lines.size() >= 2
            && QFileInfo(lines[0]).canonicalFilePath() == QFileInfo(source).canonicalFilePath();
        const auto commit = checkout ? lines[1].trimmed() : QStringLiteral("unknown");

        auto env = environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform"));
        // Set up by hand because start runs only the command-line binary, while one row needs the
        // window's.
        QProcess process;
        process.setProcessEnvironment(env);
        const auto binary = program == u"velmora"
            ? qEnvironmentVariable("VELMORA_BINARY_DIR") + QStringLiteral("/src/velmora")
            : this->binary();
        process.start(binary, arguments);
        QVERIFY(process.waitForStarted(5000));
        process.closeWriteChannel();
        const auto run = finish(process, arguments, 15000);
        QVERIFY2(run.finished && run.exitStatus == QProcess::NormalExit && run.exitCode == 0,
            qPrintable(failure(run)));
        // Even a warning about the platform plugin would fail here.
        QVERIFY2(run.err.isEmpty(), qPrintable(failure(run)));
        const auto version = QStringLiteral(VELMORA_PROJECT_VERSION);
        if (json) {
            const auto document = parseJson(run.out);
            QCOMPARE(document.value("ok", false), true);
            QCOMPARE(document.value("product", std::string()), std::string("VelmoraVPN"));
            QCOMPARE(document.value("program", std::string()), program.toStdString());
            QCOMPARE(document.value("version", std::string()), version.toStdString());
            QCOMPARE(document.value("commit", std::string()), commit.toStdString());
            // qVersion gives the Qt that is loaded at run time, not the one the code was compiled
            // against.
            QCOMPARE(document.value("qt", std::string()), std::string(qVersion()));
        } else {
            QCOMPARE(run.out,
                QStringLiteral("VelmoraVPN %1 (%2)\nGit commit: %3\nQt: %4\n")
                    .arg(version, program, commit, QString::fromLatin1(qVersion())));
        }
        // Nothing else ran: the sign-in is still there.
        QVERIFY(!stored(m_preferences, QStringLiteral("secure_auth_data")).isEmpty());
    }

    // Last: it reads what every run above printed.
    void noSecretInAnyOutput()
    {
        signIn();
        // Adds verbose and JSON runs of commands that handle the account, so these outputs are in
        // the list whatever the tests above have run.
        for (const auto &arguments :
            {QStringList{QStringLiteral("status"), QStringLiteral("--verbose")},
                QStringList{QStringLiteral("nodes"), QStringLiteral("--refresh"),
                    QStringLiteral("--verbose")},
                QStringList{QStringLiteral("account"), QStringLiteral("--json"),
                    QStringLiteral("--verbose")},
                QStringList{QStringLiteral("config"), QStringLiteral("--json")}}) {
            const auto run = cli(arguments);
            QVERIFY2(run.exitCode == 0, qPrintable(failure(run)));
        }
        const auto user = m_panel.state()["users"][0];
        // Confirms that the first user is the demo account. The secrets of another user would be
        // absent from the outputs anyway and prove nothing.
        QCOMPARE(QString::fromStdString(user["email"].get<std::string>()), kDemoEmail);
        // Taken from the running panel and proxies, so they are the values in use during the
        // suite. An empty one would be found in any output and fail the test, so a missing value
        // cannot slip through.
        const QStringList secrets{QString::fromStdString(user["auth_data"].get<std::string>()),
            QString::fromStdString(user["token"].get<std::string>()),
            QString::fromStdString(user["uuid"].get<std::string>()), kDemoPassword,
            m_vmess->userId(), m_shadowsocks->password()};
        int checked = 0;
        for (const auto &[arguments, output] : std::as_const(m_outputs)) {
            // export-config prints a node's document, credentials included, on purpose; so does
            // parse --show-secrets.
            if (arguments.contains(QStringLiteral("export-config"))
                || arguments.contains(QStringLiteral("--show-secrets")))
                continue;
            ++checked;
            for (const auto &secret : secrets)
                QVERIFY2(!output.contains(secret),
                    qPrintable(
                        arguments.join(u' ') + QStringLiteral(" printed a secret:\n") + output));
        }
        // Guards against passing on a nearly empty list. Run alone, this test records only its
        // sign-in and four commands, 5 outputs in all, and stops here.
        QVERIFY(checked > 30);
    }
};

// Creates a QCoreApplication, so the suite needs no display. The moc file is included below
// because a class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
