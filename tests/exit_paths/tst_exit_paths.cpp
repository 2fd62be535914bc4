// Every way `velmora-cli connect` can be told to end, at every moment of a connect, leaves the
// machine as it found it: no core, the system proxy off, no connection file, within 3 seconds.
// The built binary runs against the test panel on loopback, the real core (the stand-in over
// v2ray) and a real proxy server, with the stand-in `gsettings` recording the proxy state.

#include "panel/test_panel.h"
#include "support/local_proxy.h"
#include "support/proxy_fixture.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

namespace {

const QString kDemoEmail = QStringLiteral("demo@velmora.test");
const QString kDemoPassword = QStringLiteral("demo123456");
constexpr quint16 kLocalPort = 10808;
constexpr qint64 kExitBoundMs = 3000;

QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool processAlive(qint64 pid)
{
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0;
}

// Where the connect has got to when the signal is sent.
enum class Moment {
    BeforeCore, // still waiting for the panel: no core yet
    StartWait, // the core runs, the engine waits for it before touching the proxy
    ProxyOn, // the proxy points at the core, the first status check has not run yet
};

} // namespace

Q_DECLARE_METATYPE(Moment)

class TestExitPaths : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    QTemporaryDir m_toolState;
    TestPanel m_panel;
    std::unique_ptr<ProxyServer> m_node;
    QString m_preferences;

    QString binary() const
    {
        return qEnvironmentVariable("VELMORA_BINARY_DIR") + QStringLiteral("/src/cli/velmora-cli");
    }
    QString appData() const { return m_home.filePath(QStringLiteral("appdata")); }

    QProcessEnvironment environment() const
    {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VELMORA_PANEL_HOST"), m_panel.panelHost());
        env.insert(QStringLiteral("VELMORA_XRAY_PATH"), ProxyFixture::xrayStandinPath());
        env.insert(QStringLiteral("VELMORA_EXTRA_CA_FILE"), ProxyFixture::caCertificatePath());
        env.insert(
            QStringLiteral("VELMORA_SETTINGS_FILE"), m_home.filePath(QStringLiteral("none.ini")));
        env.insert(QStringLiteral("VELMORA_PREFERENCES_FILE"), m_preferences);
        env.insert(QStringLiteral("APPDATA"), appData());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("VELMORA_TOOL_STATE"), m_toolState.path());
        env.insert(QStringLiteral("PATH"),
            qEnvironmentVariable("VELMORA_SOURCE_DIR") + QStringLiteral("/tests/support/bin:")
                + qEnvironmentVariable("PATH"));
        return env;
    }

    std::unique_ptr<QProcess> start(const QStringList &arguments, const QByteArray &input = {})
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment());
        process->start(binary(), arguments);
        if (!process->waitForStarted(5000))
            return nullptr;
        if (!input.isEmpty())
            process->write(input);
        process->closeWriteChannel();
        return process;
    }

    /// Waits (spinning the event loop: the panel lives here) for the process to end; kills it
    /// after `timeoutMs`. Answers whether it ended by itself.
    bool waitForEnd(QProcess &process, int timeoutMs)
    {
        if (process.state() != QProcess::NotRunning) {
            QSignalSpy finished(&process, &QProcess::finished);
            finished.wait(timeoutMs);
        }
        if (process.state() == QProcess::NotRunning)
            return true;
        process.kill(); // the process this test started
        process.waitForFinished(3000);
        return false;
    }

    QString output(QProcess &process) const
    {
        return QStringLiteral("exit %1\n--- stdout\n%2\n--- stderr\n%3")
            .arg(process.exitCode())
            .arg(QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError()));
    }

    // The GNOME proxy mode as the stand-in `gsettings` holds it ("none" when never set).
    QString proxyMode() const
    {
        const auto lines = readFile(m_toolState.filePath(QStringLiteral("gsettings"))).split(u'\n');
        const auto prefix = QStringLiteral("org.gnome.system.proxy mode ");
        QString mode = QStringLiteral("none");
        for (const auto &line : lines) {
            if (line.startsWith(prefix))
                mode = line.mid(prefix.size()).remove(u'\'');
        }
        return mode;
    }
    bool proxyEverSwitchedOn() const
    {
        const auto calls = readFile(m_toolState.filePath(QStringLiteral("calls.log")));
        return calls.contains(QStringLiteral("set org.gnome.system.proxy mode 'manual'"))
            || calls.contains(QStringLiteral("set org.gnome.system.proxy mode manual"));
    }

    QStringList filesNamed(const QString &name) const
    {
        QStringList found;
        QDirIterator it(appData(), {name}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    }
    QString configDir() const
    {
        // Where the engine keeps its files; made by the first run that needs it.
        QDirIterator it(
            appData(), {QStringLiteral("config")}, QDir::Dirs, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const auto dir = it.next();
            if (dir.endsWith(QStringLiteral("/xray/config")))
                return dir;
        }
        return {};
    }
    // The cores the client recorded as running (process ids).
    QList<qint64> recordedCores() const
    {
        QList<qint64> pids;
        for (const auto &file : filesNamed(QStringLiteral("cores.pid"))) {
            for (const auto &line : readFile(file).split(u'\n', Qt::SkipEmptyParts))
                pids << line.section(u'\t', 0, 0).toLongLong();
        }
        return pids;
    }

    void resetMachine()
    {
        QFile::remove(m_toolState.filePath(QStringLiteral("gsettings")));
        QFile::remove(m_toolState.filePath(QStringLiteral("calls.log")));
        m_panel.clearFaults();
    }

    /// Nothing left: no core, proxy off, no connection file, nothing on the local inbound.
    void expectMachineClean(const QList<qint64> &cores)
    {
        for (const auto pid : cores)
            QVERIFY2(!processAlive(pid), qPrintable(QString::number(pid)));
        QVERIFY(recordedCores().isEmpty());
        QVERIFY(!LocalProxy::inboundOpen());
        QCOMPARE(proxyMode(), QStringLiteral("none"));
        QVERIFY2(filesNamed(QStringLiteral("xray_config.json")).isEmpty(),
            qPrintable(filesNamed(QStringLiteral("xray_config.json")).join(u'\n')));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariableIsSet("VELMORA_BINARY_DIR"), "run through ctest");
        QVERIFY2(QFile::exists(binary()), qPrintable(binary()));
        if (ProxyFixture::v2rayPath().isEmpty())
            QSKIP("v2ray is not installed (scripts/bootstrap.sh installs it)");
        QVERIFY(!LocalProxy::inboundOpen()); // port 10808 must be ours for this suite
        m_preferences = m_home.filePath(QStringLiteral("preferences.ini"));
        QVERIFY(m_panel.listen());
        ProxyServer::Options options;
        options.kind = ProxyServer::Kind::Vless;
        m_node = std::make_unique<ProxyServer>(options);
        QVERIFY2(m_node->start(), qPrintable(m_node->errorString()));
        // Node 2 is one the core refuses (the stand-in, like Xray, exits 23 for it).
        m_panel.setSubscriptionLinks(kDemoEmail,
            {m_node->shareLink(QStringLiteral("Node 1")),
                QStringLiteral("vless://0b1c2d3e-0000-4000-8000-000000000001@127.0.0.1:1?"
                               "security=reality&type=tcp&pbk=abc#Refused")});

        auto login
            = start({QStringLiteral("login"), kDemoEmail, QStringLiteral("--password-stdin")},
                kDemoPassword.toUtf8() + '\n');
        QVERIFY(login);
        QVERIFY(waitForEnd(*login, 30000));
        if (login->exitCode() != 0)
            QFAIL(qPrintable(output(*login)));
    }

    void init() { resetMachine(); }

    void signalAtEveryMomentOfAConnect_data()
    {
        QTest::addColumn<int>("signo");
        QTest::addColumn<Moment>("moment");
        const QList<std::pair<int, const char *>> signals_{
            {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
        const QList<std::pair<Moment, const char *>> moments{{Moment::BeforeCore, "before core"},
            {Moment::StartWait, "start wait"}, {Moment::ProxyOn, "proxy on"}};
        for (const auto &[signo, signalName] : signals_) {
            for (const auto &[moment, momentName] : moments)
                QTest::addRow("%s, %s", signalName, momentName) << signo << moment;
        }
    }

    void signalAtEveryMomentOfAConnect()
    {
        QFETCH(int, signo);
        QFETCH(Moment, moment);
        QSignalSpy requests(&m_panel, &TestPanel::requestReceived);
        if (moment == Moment::BeforeCore) {
            // The panel holds its answer to the sign-in check, so no core can have started.
            TestPanel::Fault slow;
            slow.kind = TestPanel::Fault::Kind::Delay;
            slow.delayMs = 1500;
            m_panel.setFault(QStringLiteral("/user/info"), slow);
        }
        auto process
            = start({QStringLiteral("connect"), QStringLiteral("--node"), QStringLiteral("1")});
        QVERIFY(process);

        switch (moment) {
        case Moment::BeforeCore:
            QTRY_VERIFY_WITH_TIMEOUT(std::any_of(requests.cbegin(), requests.cend(),
                                         [](const QList<QVariant> &r) {
                                             return r.value(0).toString().endsWith(
                                                 QStringLiteral("/user/info"));
                                         }),
                10000);
            break;
        case Moment::StartWait:
            // The core is recorded once it runs; the engine then waits 2 s before the proxy.
            QTRY_VERIFY_WITH_TIMEOUT(
                !recordedCores().isEmpty() || process->state() != QProcess::Running, 15000);
            break;
        case Moment::ProxyOn:
            QTRY_VERIFY_WITH_TIMEOUT(
                proxyMode() == u"manual" || process->state() != QProcess::Running, 15000);
            break;
        }
        if (process->state() != QProcess::Running)
            QFAIL(qPrintable(QStringLiteral("ended early: ") + output(*process)));
        if (moment != Moment::ProxyOn)
            QVERIFY2(!proxyEverSwitchedOn(), "the signal came later than the moment");
        const auto cores = recordedCores();
        if (moment == Moment::BeforeCore)
            QVERIFY(cores.isEmpty());
        else
            QVERIFY(!cores.isEmpty());

        QElapsedTimer sinceSignal;
        sinceSignal.start();
        ::kill(static_cast<pid_t>(process->processId()), signo); // the process this test started
        const bool ended = waitForEnd(*process, 20000);
        const auto elapsed = sinceSignal.elapsed();
        const auto text = output(*process);
        QVERIFY2(ended, qPrintable(text));
        QCOMPARE(process->exitStatus(), QProcess::NormalExit);
        QVERIFY2(process->exitCode() == 0, qPrintable(text));
        QVERIFY2(elapsed < kExitBoundMs, qPrintable(QString::number(elapsed)));
        expectMachineClean(cores);
        // A connect cut short never gets to switch the proxy on.
        if (moment != Moment::ProxyOn)
            QVERIFY(!proxyEverSwitchedOn());
    }

    void aCoreThatDiesEndsTheConnect()
    {
        auto process
            = start({QStringLiteral("connect"), QStringLiteral("--node"), QStringLiteral("1")});
        QVERIFY(process);
        QTRY_VERIFY_WITH_TIMEOUT(
            proxyMode() == u"manual" || process->state() != QProcess::Running, 15000);
        const auto cores = recordedCores();
        QCOMPARE(cores.size(), 1);
        ::kill(static_cast<pid_t>(cores.first()), SIGKILL); // started by the client we started
        const bool ended = waitForEnd(*process, 10000);
        const auto text = output(*process);
        QVERIFY2(ended, qPrintable(text));
        QVERIFY2(process->exitCode() == 1, qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("the connection ended: The core exited with code ")),
            qPrintable(text));
        expectMachineClean(cores);
    }

    void aRefusedDocumentFailsTheConnectWithTheCoresReason()
    {
        auto process
            = start({QStringLiteral("connect"), QStringLiteral("--node"), QStringLiteral("2")});
        QVERIFY(process);
        const bool ended = waitForEnd(*process, 20000);
        const auto text = output(*process);
        QVERIFY2(ended, qPrintable(text));
        QVERIFY2(process->exitCode() == 1, qPrintable(text));
        QVERIFY2(text.contains(
                     QStringLiteral("The core stopped at start with code 23: xray stand-in: ")),
            qPrintable(text));
        QVERIFY(!text.contains(QStringLiteral("0b1c2d3e-0000-4000-8000-000000000001")));
        QVERIFY(!proxyEverSwitchedOn());
        expectMachineClean({});
    }

    // Any other command cut short while the panel answers ends at once as a failure, with
    // nothing on standard output (no half result, no JSON document), after its requests
    // have been aborted and it has run to its end: nothing of it is left suspended.
    void aCommandCutShortFailsQuietly_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("heldPath");
        QTest::newRow("while the sign-in is checked") << QStringList{QStringLiteral("--json"),
            QStringLiteral("status")} << QStringLiteral("/user/info");
        QTest::newRow("while the command asks") << QStringList{QStringLiteral("--json"),
            QStringLiteral("orders")} << QStringLiteral("/user/order/fetch");
        QTest::newRow("while the subscription downloads") << QStringList{QStringLiteral("nodes"),
            QStringLiteral("--refresh")} << QStringLiteral("/client/subscribe");
    }

    void aCommandCutShortFailsQuietly()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, heldPath);
        TestPanel::Fault slow;
        slow.kind = TestPanel::Fault::Kind::Delay;
        slow.delayMs = 5000;
        m_panel.setFault(heldPath, slow);
        QSignalSpy requests(&m_panel, &TestPanel::requestReceived);
        auto process = start(arguments);
        QVERIFY(process);
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(requests.cbegin(), requests.cend(),
                                     [&heldPath](const QList<QVariant> &r) {
                                         return r.value(0).toString().contains(heldPath);
                                     })
                || process->state() != QProcess::Running,
            10000);
        QVERIFY2(process->state() == QProcess::Running, qPrintable(output(*process)));

        QElapsedTimer sinceSignal;
        sinceSignal.start();
        ::kill(static_cast<pid_t>(process->processId()), SIGTERM); // the process we started
        const bool ended = waitForEnd(*process, 20000);
        const auto elapsed = sinceSignal.elapsed();
        QVERIFY(ended);
        QCOMPARE(process->exitStatus(), QProcess::NormalExit);
        QCOMPARE(process->exitCode(), 1);
        QVERIFY2(elapsed < kExitBoundMs, qPrintable(QString::number(elapsed)));
        const auto out = process->readAllStandardOutput();
        const auto err = process->readAllStandardError();
        QVERIFY2(out.isEmpty(), out.constData());
        // What a sanitizer finds at exit is reported here.
        QVERIFY2(!err.contains("Sanitizer"), err.constData());
    }

    void disconnectStopsWhatWasLeftRunning_data()
    {
        QTest::addColumn<QString>("left");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("a core of an earlier run") << "core" << 0;
        QTest::newRow("nothing") << "nothing" << 0;
        // Served by a program this one did not start: it stays, the proxy goes off.
        QTest::newRow("someone else's listener") << "listener" << 1;
    }

    void disconnectStopsWhatWasLeftRunning()
    {
        QFETCH(QString, left);
        QFETCH(int, exitCode);
        // What an earlier run leaves when it is killed: the core, its record and its file, and
        // the proxy pointing at it.
        QTcpServer listener;
        QProcess core;
        QString configPath;
        if (left == u"core") {
            auto exported = start(
                {QStringLiteral("export-config"), m_node->shareLink(QStringLiteral("left"))});
            QVERIFY(exported);
            QVERIFY(waitForEnd(*exported, 10000));
            const auto document = exported->readAllStandardOutput();
            QVERIFY2(exported->exitCode() == 0, qPrintable(output(*exported)));
            const QDir dir(appData() + QStringLiteral("/PelkoVPN/xray/config"));
            QVERIFY(QDir().mkpath(dir.path()));
            configPath = dir.filePath(QStringLiteral("xray_config.json"));
            QFile file(configPath);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(document);
            file.close();
            core.start(ProxyFixture::xrayStandinPath(), {QStringLiteral("-config"), configPath});
            QVERIFY(core.waitForStarted(5000));
            QVERIFY(ProxyFixture::waitForPort(kLocalPort, 10000));
            QFile record(dir.filePath(QStringLiteral("cores.pid")));
            QVERIFY(record.open(QIODevice::WriteOnly));
            record.write(QByteArray::number(core.processId()) + '\t'
                + ProxyFixture::xrayStandinPath().toUtf8() + '\n');
        } else if (left == u"listener") {
            QVERIFY(listener.listen(QHostAddress::LocalHost, kLocalPort));
        }
        QFile state(m_toolState.filePath(QStringLiteral("gsettings")));
        QVERIFY(state.open(QIODevice::WriteOnly));
        for (const char *scheme : {"http", "https", "socks"})
            state.write(QByteArray("org.gnome.system.proxy.") + scheme + " host '127.0.0.1'\n"
                + "org.gnome.system.proxy." + scheme + " port 10808\n");
        state.write("org.gnome.system.proxy mode 'manual'\n");
        state.close();

        auto process = start({QStringLiteral("disconnect")});
        QVERIFY(process);
        const bool ended = waitForEnd(*process, 20000);
        const auto text = output(*process);
        QVERIFY2(ended, qPrintable(text));
        QVERIFY2(process->exitCode() == exitCode, qPrintable(text));
        QCOMPARE(proxyMode(), QStringLiteral("none"));
        if (left == u"core") {
            QTRY_COMPARE_WITH_TIMEOUT(core.state(), QProcess::NotRunning, 3000);
            QVERIFY(!LocalProxy::inboundOpen());
            QVERIFY(!QFile::exists(configPath));
            QVERIFY(recordedCores().isEmpty());
        } else if (left == u"listener") {
            QVERIFY(listener.isListening()); // no one else's program is ended
        }
        if (core.state() != QProcess::NotRunning) {
            core.kill(); // the core this test started
            core.waitForFinished(3000);
        }
    }
};

QTEST_GUILESS_MAIN(TestExitPaths)
#include "tst_exit_paths.moc"
