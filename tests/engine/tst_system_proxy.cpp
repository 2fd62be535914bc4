#include "services/xray/system_proxy.h"
#include "support/recording_process_runner.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kKey = QString::fromLatin1(WindowsRegistryProxy::kKey);

QStringList regAdd(const QString &name, const QString &type, const QString &data)
{
    return {QStringLiteral("reg"), QStringLiteral("add"), kKey, QStringLiteral("/v"), name,
        QStringLiteral("/t"), type, QStringLiteral("/d"), data, QStringLiteral("/f")};
}

const QStringList kNotify{QStringLiteral("rundll32"),
    QStringLiteral("wininet.dll,InternetSetOptionW"), QStringLiteral("0"), QStringLiteral("39"),
    QStringLiteral("0"), QStringLiteral("0")};

QList<QStringList> commandLines(const RecordingProcessRunner &runner)
{
    QList<QStringList> lines;
    for (const auto &call : runner.calls())
        lines.append(QStringList{call.program} + call.arguments);
    return lines;
}

ProcessResult failed(int code, QByteArray error)
{
    ProcessResult result;
    result.started = true;
    result.exitCode = code;
    result.standardError = std::move(error);
    return result;
}

} // namespace

class TestSystemProxy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void windowsSwitchOnRunsThreeToolsInOrder()
    {
        RecordingProcessRunner runner;
        WindowsRegistryProxy proxy(runner);
        QCoro::waitFor(proxy.setEnabled(true));
        const QList<QStringList> expected{
            regAdd(QStringLiteral("ProxyEnable"), QStringLiteral("REG_DWORD"), QStringLiteral("1")),
            regAdd(QStringLiteral("ProxyServer"), QStringLiteral("REG_SZ"),
                QStringLiteral("127.0.0.1:10808")),
            kNotify};
        QCOMPARE(commandLines(runner), expected);
        QVERIFY(QCoro::waitFor(proxy.isEnabled()));
        QVERIFY(QCoro::waitFor(proxy.pointsAtLocalInbound()));
    }

    void windowsSwitchOffKeepsTheServerValue()
    {
        RecordingProcessRunner runner;
        WindowsRegistryProxy proxy(runner);
        QCoro::waitFor(proxy.setEnabled(true));
        runner.clear();
        QCoro::waitFor(proxy.setEnabled(false));
        const QList<QStringList> expected{
            regAdd(QStringLiteral("ProxyEnable"), QStringLiteral("REG_DWORD"), QStringLiteral("0")),
            kNotify};
        QCOMPARE(commandLines(runner), expected);
        QCOMPARE(runner.registry.value(QStringLiteral("ProxyServer")).second,
            QStringLiteral("127.0.0.1:10808"));
        QVERIFY(!QCoro::waitFor(proxy.isEnabled()));
    }

    void windowsFailuresStopTheSequence_data()
    {
        QTest::addColumn<bool>("enable");
        QTest::addColumn<QString>("failingValue");
        QTest::addColumn<QStringList>("programs");
        QTest::newRow("on, first reg fails") << true << "ProxyEnable" << QStringList{"reg"};
        QTest::newRow("on, second reg fails") << true << "ProxyServer" << QStringList{"reg", "reg"};
        QTest::newRow("off, reg fails") << false << "ProxyEnable" << QStringList{"reg"};
    }

    void windowsFailuresStopTheSequence()
    {
        QFETCH(bool, enable);
        QFETCH(QString, failingValue);
        QFETCH(QStringList, programs);
        RecordingProcessRunner runner;
        runner.setScript(
            [failingValue](
                const RecordingProcessRunner::Call &call) -> std::optional<ProcessResult> {
                if (call.program == u"reg" && call.arguments.value(3) == failingValue)
                    return failed(1, "ERROR: Access is denied.");
                return std::nullopt;
            });
        WindowsRegistryProxy proxy(runner);
        QCoro::waitFor(proxy.setEnabled(enable));
        QCOMPARE(runner.programs(), programs);
    }

    void windowsReadBack_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<bool>("started");
        QTest::addColumn<bool>("enabled");
        const QByteArray head
            = "\r\nHKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet "
              "Settings\r\n    ProxyEnable    REG_DWORD    ";
        QTest::newRow("0x1") << 0 << head + "0x1\r\n" << true << true;
        QTest::newRow("0x0") << 0 << head + "0x0\r\n" << true << false;
        QTest::newRow("missing value") << 1 << QByteArray() << true << false;
        QTest::newRow("reg cannot run") << -1 << QByteArray() << false << false;
    }

    void windowsReadBack()
    {
        QFETCH(int, exitCode);
        QFETCH(QByteArray, output);
        QFETCH(bool, started);
        RecordingProcessRunner runner;
        runner.setScript([&](const RecordingProcessRunner::Call &) -> std::optional<ProcessResult> {
            ProcessResult result;
            result.started = started;
            result.exitCode = exitCode;
            result.standardOutput = output;
            return result;
        });
        WindowsRegistryProxy proxy(runner);
        QTEST(QCoro::waitFor(proxy.isEnabled()), "enabled");
        const QList<QStringList> expected{{QStringLiteral("reg"), QStringLiteral("query"), kKey,
            QStringLiteral("/v"), QStringLiteral("ProxyEnable")}};
        QCOMPARE(commandLines(runner), expected);
    }

    void windowsPointsAtLocalInboundOnlyForOurAddress()
    {
        RecordingProcessRunner runner;
        runner.registry[QStringLiteral("ProxyEnable")]
            = {QStringLiteral("REG_DWORD"), QStringLiteral("1")};
        runner.registry[QStringLiteral("ProxyServer")]
            = {QStringLiteral("REG_SZ"), QStringLiteral("10.1.1.1:3128")};
        WindowsRegistryProxy proxy(runner);
        QVERIFY(QCoro::waitFor(proxy.isEnabled()));
        QVERIFY(!QCoro::waitFor(proxy.pointsAtLocalInbound()));
    }

    void gnomeSwitchesThroughGsettings()
    {
        const QByteArray savedPath = qgetenv("PATH");
        qputenv("PATH", qgetenv("VELMORA_SOURCE_DIR") + "/tests/support/bin:" + savedPath);
        RecordingProcessRunner runner;
        GnomeProxy proxy(runner);
        QCoro::waitFor(proxy.setEnabled(true));
        QStringList lines;
        for (const auto &call : runner.calls())
            lines.append(call.line());
        const QStringList expected{
            "gsettings set org.gnome.system.proxy.http host 127.0.0.1",
            "gsettings set org.gnome.system.proxy.http port 10808",
            "gsettings set org.gnome.system.proxy.https host 127.0.0.1",
            "gsettings set org.gnome.system.proxy.https port 10808",
            "gsettings set org.gnome.system.proxy.socks host 127.0.0.1",
            "gsettings set org.gnome.system.proxy.socks port 10808",
            "gsettings set org.gnome.system.proxy mode manual",
        };
        QCOMPARE(lines, expected);
        QVERIFY(QCoro::waitFor(proxy.isEnabled()));
        QVERIFY(QCoro::waitFor(proxy.pointsAtLocalInbound()));
        runner.clear();
        QCoro::waitFor(proxy.setEnabled(false));
        QCOMPARE(runner.calls().size(), 1);
        QCOMPARE(runner.calls()[0].line(),
            QStringLiteral("gsettings set org.gnome.system.proxy mode none"));
        QVERIFY(!QCoro::waitFor(proxy.isEnabled()));
        qputenv("PATH", savedPath);
    }

    void gnomeWithoutGsettingsIsSkipped()
    {
        const QByteArray savedPath = qgetenv("PATH");
        QTemporaryDir empty;
        qputenv("PATH", empty.path().toUtf8());
        RecordingProcessRunner runner;
        GnomeProxy proxy(runner);
        QCoro::waitFor(proxy.setEnabled(true));
        QVERIFY(!QCoro::waitFor(proxy.isEnabled()));
        qputenv("PATH", savedPath);
        QVERIFY(runner.calls().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSystemProxy)
#include "tst_system_proxy.moc"
