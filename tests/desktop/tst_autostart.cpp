// Start at sign-in: the XDG autostart entry on Linux and the per-user Run value on Windows
// appear with the switch and disappear without it.

#include "platform/autostart.h"
#include "support/recording_process_runner.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorotask.h>

#include <coroutine>
#include <memory>
#include <utility>

/// A process seam whose every run waits until `release()` and then answers `answer`; it
/// outlives the registration under test.
class GatedRunner : public ProcessRunner
{
public:
    ProcessResult answer;
    QStringList lines;

    [[nodiscard]] qsizetype waiting() const { return m_waiters.size(); }
    /// Answers, right here, every run waiting now.
    void release()
    {
        const auto waiters = std::exchange(m_waiters, {});
        for (const auto waiter : waiters)
            waiter.resume();
    }

    QCoro::Task<ProcessResult> run(
        const QString &program, const QStringList &arguments, const QString & = {}) override
    {
        lines.append((QStringList{program} + arguments).join(u' '));
        co_await Gate{this};
        co_return answer;
    }

private:
    struct Gate
    {
        GatedRunner *runner;
        [[nodiscard]] bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiter) { runner->m_waiters.append(waiter); }
        void await_resume() const noexcept { }
    };

    QList<std::coroutine_handle<>> m_waiters;
};

class TestAutostart : public QObject
{
    Q_OBJECT

    static QString readAll(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private Q_SLOTS:
    void xdgEntryFollowsTheSwitch()
    {
        QTemporaryDir home;
        // The config folder has no autostart folder yet, as on a fresh account.
        XdgAutostart autostart(home.filePath("config"), "/opt/velmora/bin/velmora");
        const QString path = home.filePath("config/autostart/velmora.desktop");
        QVERIFY(!QCoro::waitFor(autostart.isEnabled()));

        QVERIFY(QCoro::waitFor(autostart.setEnabled(true)));
        QVERIFY(QFile::exists(path));
        QVERIFY(QCoro::waitFor(autostart.isEnabled()));
        const QString text = readAll(path);
        QVERIFY(text.startsWith("[Desktop Entry]\n"));
        QVERIFY(text.contains("\nType=Application\n"));
        QVERIFY(text.contains("\nExec=/opt/velmora/bin/velmora\n"));

        // Turning it on twice leaves one entry with the same text.
        QVERIFY(QCoro::waitFor(autostart.setEnabled(true)));
        QCOMPARE(readAll(path), text);

        QVERIFY(QCoro::waitFor(autostart.setEnabled(false)));
        QVERIFY(!QFile::exists(path));
        QVERIFY(!QCoro::waitFor(autostart.isEnabled()));
        // Off again: nothing to remove is no failure.
        QVERIFY(QCoro::waitFor(autostart.setEnabled(false)));
    }

    void xdgEntryFailsWhereTheFolderCannotBeMade()
    {
        QTemporaryDir home;
        // A file where the config folder should be.
        QFile blocker(home.filePath("config"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        XdgAutostart autostart(home.filePath("config"), "/usr/bin/velmora");
        QVERIFY(!QCoro::waitFor(autostart.setEnabled(true)));
        QVERIFY(!QCoro::waitFor(autostart.isEnabled()));
    }

    void execLineQuotesThePath_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("execLine");
        // What the entry holds after the format's quoting and its string escaping.
        QTest::newRow("plain") << "/usr/bin/velmora"
                               << "Exec=/usr/bin/velmora";
        QTest::newRow("blank") << "/home/a b/velmora"
                               << "Exec=\"/home/a b/velmora\"";
        QTest::newRow("dollar and quote") << "/home/x$y/\"v\"/velmora"
                                          << "Exec=\"/home/x\\\\$y/\\\\\"v\\\\\"/velmora\"";
        QTest::newRow("backslash") << "/tmp/a\\b/velmora"
                                   << "Exec=\"/tmp/a\\\\\\\\b/velmora\"";
        QTest::newRow("percent") << "/opt/100%/velmora"
                                 << "Exec=/opt/100%%/velmora";
    }

    void execLineQuotesThePath()
    {
        QFETCH(QString, executable);
        QFETCH(QString, execLine);
        QTemporaryDir home;
        XdgAutostart autostart(home.path(), executable);
        QVERIFY(QCoro::waitFor(autostart.setEnabled(true)));
        const QStringList lines = readAll(autostart.entryPath()).split(u'\n');
        QVERIFY2(lines.contains(execLine), qPrintable(lines.join(" | ")));
    }

    void runValueFollowsTheSwitch()
    {
        RecordingProcessRunner runner;
        // `reg delete` of the emulation: removes the value, fails when there is none.
        runner.setScript(
            [&runner](const RecordingProcessRunner::Call &call) -> std::optional<ProcessResult> {
                if (call.program != "reg" || call.arguments.value(0) != "delete")
                    return std::nullopt;
                ProcessResult result;
                result.started = true;
                result.exitCode = runner.registry.remove(call.arguments.value(3)) > 0 ? 0 : 1;
                return result;
            });
        RunKeyAutostart autostart(runner, "C:\\Program Files\\VelmoraVPN\\velmora.exe");
        const QString key = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

        QVERIFY(QCoro::waitFor(autostart.setEnabled(true)));
        QCOMPARE(runner.calls().size(), 1);
        QCOMPARE(runner.calls().at(0).program, "reg");
        QCOMPARE(runner.calls().at(0).arguments,
            QStringList({"add", key, "/v", "VelmoraVPN", "/t", "REG_SZ", "/d",
                "\"C:\\Program Files\\VelmoraVPN\\velmora.exe\"", "/f"}));
        QVERIFY(QCoro::waitFor(autostart.isEnabled()));
        QCOMPARE(runner.calls().last().arguments, QStringList({"query", key, "/v", "VelmoraVPN"}));

        runner.clear();
        QVERIFY(QCoro::waitFor(autostart.setEnabled(false)));
        QCOMPARE(runner.calls().size(), 1);
        QCOMPARE(
            runner.calls().at(0).arguments, QStringList({"delete", key, "/v", "VelmoraVPN", "/f"}));
        QVERIFY(!QCoro::waitFor(autostart.isEnabled()));

        // Off while nothing is registered: `reg delete` fails, the query finds nothing: done.
        runner.clear();
        QVERIFY(QCoro::waitFor(autostart.setEnabled(false)));
        QCOMPARE(runner.calls().size(), 2);
        QCOMPARE(runner.calls().at(1).arguments.value(0), "query");
    }

    void runValueReportsARefusedTool()
    {
        RecordingProcessRunner runner;
        runner.setScript(
            [](const RecordingProcessRunner::Call &call) -> std::optional<ProcessResult> {
                ProcessResult result;
                result.started = call.arguments.value(0) != "query";
                result.exitCode = call.arguments.value(0) == "query" ? -1 : 1;
                result.standardError = "ERROR: Access is denied.";
                return result;
            });
        RunKeyAutostart autostart(runner, "C:\\velmora.exe");
        QVERIFY(!QCoro::waitFor(autostart.setEnabled(true)));
        // A delete that failed while the value may still be there is a failure too.
        runner.setScript(
            [](const RecordingProcessRunner::Call &call) -> std::optional<ProcessResult> {
                ProcessResult result;
                result.started = true;
                result.exitCode = call.arguments.value(0) == "query" ? 0 : 1;
                return result;
            });
        QVERIFY(!QCoro::waitFor(autostart.setEnabled(false)));
    }

    // The window closes while `reg delete` runs and its registration goes first; the failed
    // delete must not lead to a query through the registration that is gone.
    void runValueOwnerGoneWhileRegRuns()
    {
        GatedRunner runner;
        runner.answer.started = true;
        runner.answer.exitCode = 1;
        auto autostart = std::make_unique<RunKeyAutostart>(runner, "C:\\velmora.exe");
        auto removal = autostart->setEnabled(false);
        QCOMPARE(runner.waiting(), 1);

        autostart.reset();
        runner.release();
        QVERIFY(!QCoro::waitFor(std::move(removal)));
        QCOMPARE(runner.waiting(), 0);
        QCOMPARE(runner.lines.size(), 1);
        QVERIFY2(runner.lines.at(0).startsWith("reg delete "), qPrintable(runner.lines.at(0)));
    }

    void factoryPicksThePlatformsRegistration()
    {
        QTemporaryDir home;
        qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
        RecordingProcessRunner runner;
        auto xdg = makeAutostart(runner, HostPlatform::Linux);
        QVERIFY(QCoro::waitFor(xdg->setEnabled(true)));
        QVERIFY(QFile::exists(home.filePath("autostart/velmora.desktop")));
        QVERIFY(runner.calls().isEmpty());
        QSettings entry(home.filePath("autostart/velmora.desktop"), QSettings::IniFormat);
        QCOMPARE(entry.value("Desktop Entry/Exec").toString(),
            XdgAutostart::quoteExecArgument(QCoreApplication::applicationFilePath()));

        auto runKey = makeAutostart(runner, HostPlatform::Windows);
        QVERIFY(QCoro::waitFor(runKey->setEnabled(true)));
        QCOMPARE(runner.programs(), QStringList({"reg"}));
    }
};

QTEST_GUILESS_MAIN(TestAutostart)
#include "tst_autostart.moc"
