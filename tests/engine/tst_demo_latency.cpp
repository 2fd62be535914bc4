// The demo of scripts/run.sh measures real latencies on a machine without internet:
// scripts/demo-servers.sh starts the demo panel with its loopback probe and the proxy servers its
// share links name, and the command line, set up from the demo's own settings file as run.sh sets
// it up, measures every demo node through them. With the proxy servers gone the same measurement
// fails: the probe is reached through the node, never beside it.

#include <nlohmann/json.hpp>

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/types.h>

using Json = nlohmann::json;

namespace {

constexpr int kUnreachable = 9999;

QString sourceDir()
{
    return qEnvironmentVariable("VELMORA_SOURCE_DIR");
}

QString binaryDir()
{
    return qEnvironmentVariable("VELMORA_BINARY_DIR");
}

bool processGone(qint64 pid)
{
    return ::kill(pid_t(pid), 0) != 0;
}

} // namespace

class TestDemoLatency : public QObject
{
    Q_OBJECT

    QTemporaryDir m_state;
    QList<qint64> m_started; // panel, then v2ray: as demo-servers.sh printed them

    /// Runs `script` with bash after sourcing the demo's settings, as run.sh does.
    QByteArray runDemoShell(const QString &script, int *exitCode)
    {
        QProcess shell;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VELMORA_SETTINGS_FILE", m_state.filePath("none.ini"));
        env.insert("VELMORA_PREFERENCES_FILE", m_state.filePath("preferences.ini"));
        env.insert("VELMORA_CREDENTIAL_STORE", "preferences");
        env.insert("APPDATA", m_state.filePath("appdata"));
        env.insert("CLI", binaryDir() + "/src/cli/velmora-cli");
        shell.setProcessEnvironment(env);
        shell.start(
            "bash", {"-c", "set -e; source \"$0\"; " + script, m_state.filePath("demo.env")});
        if (!shell.waitForFinished(120000)) {
            shell.kill();
            shell.waitForFinished(5000);
        }
        *exitCode = shell.exitStatus() == QProcess::NormalExit ? shell.exitCode() : -1;
        const QByteArray output = shell.readAllStandardOutput();
        if (*exitCode != 0)
            qWarning().noquote() << output << shell.readAllStandardError();
        return output;
    }

    /// The "latencies" list of `velmora-cli --json latency ARGS`.
    Json measure(const QString &arguments)
    {
        int code = -1;
        const QByteArray out = runDemoShell("\"$CLI\" --json latency " + arguments, &code);
        const Json document = Json::parse(out.toStdString(), nullptr, false);
        if (code != 0 || document.is_discarded() || !document.contains("latencies"))
            return Json::array();
        return document["latencies"];
    }

    void stop(qint64 pid)
    {
        ::kill(pid_t(pid), SIGTERM);
        // Started by the script, so not our children: watch them go.
        QTRY_VERIFY_WITH_TIMEOUT(processGone(pid), 10000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!sourceDir().isEmpty() && !binaryDir().isEmpty(), "run through ctest");
        if (QStandardPaths::findExecutable("v2ray").isEmpty())
            QSKIP("needs Debian's v2ray for the demo's proxy servers");
        QProcess script;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The panel and the probe on free ports; the proxy ports are the seed's.
        env.insert("DEMO_PANEL_PORT", "0");
        env.insert("DEMO_PROBE_PORT", "0");
        script.setProcessEnvironment(env);
        script.start(sourceDir() + "/scripts/demo-servers.sh", {m_state.path(), binaryDir()});
        QVERIFY(script.waitForFinished(30000));
        for (const QByteArray &line : script.readAllStandardOutput().split('\n')) {
            if (!line.trimmed().isEmpty())
                m_started.append(line.trimmed().toLongLong());
        }
        QVERIFY2(script.exitCode() == 0, script.readAllStandardError().constData());
        QCOMPARE(m_started.size(), 2);

        int code = -1;
        runDemoShell("echo demo123456 | \"$CLI\" login demo@velmora.test --password-stdin", &code);
        QCOMPARE(code, 0);
    }

    void cleanupTestCase()
    {
        for (const qint64 pid : std::as_const(m_started)) {
            if (!processGone(pid))
                stop(pid);
        }
    }

    void demoNodesMeasureRealLatencies()
    {
        const Json latencies = measure("--all");
        // The seed's four nodes the client reads (VMess twice, VLESS, Shadowsocks).
        QCOMPARE(latencies.size(), size_t(4));
        for (const auto &node : latencies) {
            const int ms = node.value("latency_ms", kUnreachable);
            QVERIFY2(ms >= 0 && ms < kUnreachable, node.dump().c_str());
            QVERIFY(node.value("reachable", false));
        }
    }

    void withoutTheProxyServersTheProbeIsUnreachable()
    {
        stop(m_started.at(1));
        const Json latencies = measure("1");
        QCOMPARE(latencies.size(), size_t(1));
        QCOMPARE(latencies.at(0).value("latency_ms", 0), kUnreachable);
    }
};

QTEST_GUILESS_MAIN(TestDemoLatency)
#include "tst_demo_latency.moc"
