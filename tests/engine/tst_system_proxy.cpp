#include "platform/system_proxy.h"
#include "services/windows_xray_service.h"
#include "support/recording_process_runner.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorotimer.h>

#include <memory>
#include <optional>

namespace {

const QString kKey = QString::fromLatin1(WindowsRegistryProxy::kKey);

// Gives the full expected command with the program first. The value name is therefore entry 4 here
// but entry 3 in a recorded call's arguments, which leave the program out. The /f flag makes reg
// overwrite an existing value without asking; without it the tool would wait for an answer.
QStringList regAdd(const QString &name, const QString &type, const QString &data)
{
    return {QStringLiteral("reg"), QStringLiteral("add"), kKey, QStringLiteral("/v"), name,
        QStringLiteral("/t"), type, QStringLiteral("/d"), data, QStringLiteral("/f")};
}

// Expected as the last command of both directions, after the registry values are written.
const QStringList kNotify{QStringLiteral("rundll32"),
    QStringLiteral("wininet.dll,InternetSetOptionW"), QStringLiteral("0"), QStringLiteral("39"),
    QStringLiteral("0"), QStringLiteral("0")};

// Joins each program with its arguments, so one QCOMPARE covers the programs, the arguments, the
// number of calls and their order.
QList<QStringList> commandLines(const RecordingProcessRunner &runner)
{
    QList<QStringList> lines;
    for (const auto &call : runner.calls())
        lines.append(QStringList{call.program} + call.arguments);
    return lines;
}

// On Unix, QFile::permissions also reports what the current user may do, as separate ReadUser,
// WriteUser and ExeUser bits. Masking with these nine leaves the plain owner, group and other
// mode, so a 0600 file compares equal to kFile0600.
constexpr QFile::Permissions kModeBits = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
    | QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther
    | QFile::ExeOther;
constexpr QFile::Permissions kFolder0700 = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions kFile0600 = QFile::ReadOwner | QFile::WriteOwner;

QFile::Permissions modeOf(const QString &path)
{
    return QFile::permissions(path) & kModeBits;
}

// A user's own settings, as the stand-in gsettings holds them ("schema key printed-value").
const QStringList kAutomatic{"org.gnome.system.proxy mode 'auto'",
    "org.gnome.system.proxy autoconfig-url 'http://wpad.example.net/proxy.pac'"};
// Strings carry quotes and ports are bare, as gsettings prints them. The https port differs from
// the http port by one and socks has a host of its own, so a restore that mixed up the schemes
// would show in a snapshot.
const QStringList kOwnManual{"org.gnome.system.proxy mode 'manual'",
    "org.gnome.system.proxy.http host 'proxy.example.net'", "org.gnome.system.proxy.http port 3128",
    "org.gnome.system.proxy.https host 'proxy.example.net'",
    "org.gnome.system.proxy.https port 3129",
    "org.gnome.system.proxy.socks host 'socks.example.net'",
    "org.gnome.system.proxy.socks port 1080",
    "org.gnome.system.proxy ignore-hosts ['localhost', '*.corp.example.net']"};

// Every proxy setting a user can have, so a comparison sees any change, not only ours.
const QStringList kAllSettings{"org.gnome.system.proxy mode",
    "org.gnome.system.proxy autoconfig-url", "org.gnome.system.proxy ignore-hosts",
    "org.gnome.system.proxy use-same-proxy", "org.gnome.system.proxy.http host",
    "org.gnome.system.proxy.http port", "org.gnome.system.proxy.https host",
    "org.gnome.system.proxy.https port", "org.gnome.system.proxy.socks host",
    "org.gnome.system.proxy.socks port", "org.gnome.system.proxy.ftp host",
    "org.gnome.system.proxy.ftp port"};

/// The stand-in gsettings of tests/support/bin first on PATH, with its values in a private
/// folder; the copy of the user's settings goes below a folder that does not exist yet.
class GsettingsStandin
{
public:
    GsettingsStandin()
        : m_path(qgetenv("PATH"))
    {
        qputenv("PATH", qgetenv("VELMORA_SOURCE_DIR") + "/tests/support/bin:" + m_path);
        qputenv("VELMORA_TOOL_STATE", m_state.path().toUtf8());
    }
    ~GsettingsStandin()
    {
        qputenv("PATH", m_path);
        qunsetenv("VELMORA_TOOL_STATE");
    }

    // Opening with WriteOnly empties the file, so the lines replace earlier settings instead of
    // adding to them. An empty list leaves an empty file, which is the "no proxy" case. The file
    // is flushed when it goes out of scope, before a tool reads it.
    void seed(const QStringList &lines) const
    {
        QFile file(m_state.filePath(QStringLiteral("gsettings")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        for (const auto &line : lines)
            file.write(line.toUtf8() + '\n');
    }

    /// Runs the stand-in as a user would: "schema key value".
    [[nodiscard]] bool set(const QString &line) const
    {
        // A value may itself hold spaces, as the ignore-hosts list does, so everything after the
        // second word is joined again into one argument. "org.gnome.system.proxy.http port 8080"
        // becomes set, the schema, port and 8080.
        const auto parts = line.split(u' ');
        return run({QStringLiteral("set"), parts.value(0), parts.value(1), parts.mid(2).join(u' ')})
            .has_value();
    }

    [[nodiscard]] QMap<QString, QString> snapshot() const
    {
        QMap<QString, QString> values;
        // Asks for each setting in a process of its own: section 0 is the schema, section 1 the
        // key. A failed read is stored as "<failed>", so a setting that can be read at one time
        // and not at another makes two snapshots differ.
        for (const auto &setting : kAllSettings)
            values[setting] = run(
                {QStringLiteral("get"), setting.section(u' ', 0, 0), setting.section(u' ', 1, 1)})
                                  .value_or(QStringLiteral("<failed>"));
        return values;
    }

    [[nodiscard]] QStringList calls() const
    {
        // A log that cannot be opened counts as no calls. Tests that care about a single step note
        // the size beforehand and look only at the lines after it.
        QFile file(m_state.filePath(QStringLiteral("calls.log")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    /// Every later call whose arguments contain `text` fails; empty: none fails.
    void failCallsContaining(const QString &text) const
    {
        // Truncating replaces the earlier text, so at most one pattern is in force, and an empty
        // text leaves an empty file that matches nothing.
        QFile file(m_state.filePath(QStringLiteral("gsettings.fail")));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        if (!text.isEmpty())
            file.write(text.toUtf8() + '\n');
    }

    [[nodiscard]] QString copyPath() const
    {
        // Nothing in this class makes the config folder, so the 0700 mode a test finds on it comes
        // from the proxy.
        return m_state.filePath(QStringLiteral("config/gnome_proxy_saved.json"));
    }

private:
    std::optional<QString> run(const QStringList &arguments) const
    {
        QProcess process;
        process.start(QStandardPaths::findExecutable(QStringLiteral("gsettings")), arguments);
        if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 0)
            return std::nullopt;
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    QByteArray m_path;
    QTemporaryDir m_state;
};

// Describes a tool that ran and reported an error, which is a different case from one that could
// not be started at all (started false).
ProcessResult failed(int code, QByteArray error)
{
    ProcessResult result;
    result.started = true;
    result.exitCode = code;
    result.standardError = std::move(error);
    return result;
}

// Counts the runs it starts and lets each take a while before the inner runner answers, so a
// test can destroy a proxy while one of its tools runs.
class SlowRunner : public ProcessRunner
{
public:
    // Keeps only a reference, so the inner runner must outlive this one and every task it has
    // handed out.
    explicit SlowRunner(ProcessRunner &inner)
        : m_inner(inner)
    { }
    QCoro::Task<ProcessResult> run(const QString &program, const QStringList &arguments,
        const QString &workingDirectory = {}) override
    {
        // Counted before the first co_await. A QCoro task runs at once up to its first suspension,
        // so the count is already 1 when the caller gets the task back.
        ++started;
        // This suspension is the gap in which a test can destroy the proxy. The program and
        // arguments are references read again after it, so the caller has to keep them alive until
        // the task ends.
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        co_return co_await m_inner.run(program, arguments, workingDirectory);
    }
    int started = 0;

private:
    ProcessRunner &m_inner;
};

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
        // Compared before the read-backs below, because isEnabled runs a reg query that would be
        // recorded as well.
        QCOMPARE(commandLines(runner), expected);
        QVERIFY(QCoro::waitFor(proxy.isEnabled()));
        QVERIFY(QCoro::waitFor(proxy.pointsAtLocalInbound()));
    }

    void windowsSwitchOffKeepsTheServerValue()
    {
        RecordingProcessRunner runner;
        WindowsRegistryProxy proxy(runner);
        QCoro::waitFor(proxy.setEnabled(true));
        // Drops the calls of switching on, so the expected list holds only those of switching off.
        // The registry values must stay, as the ProxyServer check below reads the one written
        // earlier.
        runner.clear();
        QCoro::waitFor(proxy.setEnabled(false));
        const QList<QStringList> expected{
            regAdd(QStringLiteral("ProxyEnable"), QStringLiteral("REG_DWORD"), QStringLiteral("0")),
            kNotify};
        QCOMPARE(commandLines(runner), expected);
        // An entry is a pair of type and data, so second is the address. Switching off only sets
        // ProxyEnable to 0 and leaves the address in place.
        QCOMPARE(runner.registry.value(QStringLiteral("ProxyServer")).second,
            QStringLiteral("127.0.0.1:10808"));
        QVERIFY(!QCoro::waitFor(proxy.isEnabled()));
    }

    void windowsFailuresStopTheSequence_data()
    {
        QTest::addColumn<bool>("enable");
        QTest::addColumn<QString>("failingValue");
        // The programs expected to have run, the failing one included. The notification is missing
        // from every row: after a failed reg, nothing further may start.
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
                // The arguments are add, the key, /v and the name, so entry 3 is the value name.
                // In the second row ProxyEnable passes through to the runner's usual answer and
                // ProxyServer fails, which gives reg, reg and no rundll32.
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
        // Has the layout of reg query output: a blank line, the key, then name, type and data,
        // with Windows line ends. The rows add only the data, so 0x1 and 0x0 differ in a single
        // character.
        const QByteArray head
            = "\r\nHKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet "
              "Settings\r\n    ProxyEnable    REG_DWORD    ";
        QTest::newRow("0x1") << 0 << head + "0x1\r\n" << true << true;
        QTest::newRow("0x0") << 0 << head + "0x0\r\n" << true << false;
        // Both failure rows must read as "not enabled": one where reg ran and exited with 1, one
        // where it never started.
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
        // QTEST compares with the row's "enabled" column by name, which is why that column is not
        // fetched above.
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

    void gnomeSwitchOnSetsOurValuesAndKeepsACopyInTheConfigFolder()
    {
        GsettingsStandin gsettings;
        QTemporaryDir appData;
        // Set before the engine is built, because the copy is expected below this folder.
        qputenv("APPDATA", appData.path().toUtf8());
        SystemProcessRunner runner;
        WindowsXrayService engine(DeploymentSettings::defaults(), runner, HostPlatform::Linux);
        auto &proxy = engine.systemProxy();
        QCoro::waitFor(proxy.setEnabled(true));
        QStringList sets;
        for (const auto &line : gsettings.calls()) {
            if (line.startsWith(QStringLiteral("gsettings set ")))
                sets.append(line);
        }
        // The order is part of the check. The mode comes last, so the desktop is not switched to
        // manual while some addresses are still the old ones. The values have no quotes here
        // because these are command arguments, not printed settings.
        const QStringList expected{
            "gsettings set org.gnome.system.proxy.http host 127.0.0.1",
            "gsettings set org.gnome.system.proxy.http port 10808",
            "gsettings set org.gnome.system.proxy.https host 127.0.0.1",
            "gsettings set org.gnome.system.proxy.https port 10808",
            "gsettings set org.gnome.system.proxy.socks host 127.0.0.1",
            "gsettings set org.gnome.system.proxy.socks port 10808",
            "gsettings set org.gnome.system.proxy mode manual",
        };
        QCOMPARE(sets, expected);
        QVERIFY(QCoro::waitFor(proxy.isEnabled()));
        QVERIFY(QCoro::waitFor(proxy.pointsAtLocalInbound()));
        // Beside the engine's other files, owner-only: it survives a crash of this run.
        const QString copy = appData.filePath(QStringLiteral("PelkoVPN/xray/config/")
            + QString::fromLatin1(GnomeProxy::kSavedFileName));
        QVERIFY2(QFileInfo::exists(copy), qPrintable(copy));
        QCOMPARE(modeOf(copy), kFile0600);
        qunsetenv("APPDATA");
    }

    void gnomeSwitchOffPutsBackTheUsersSettings_data() { userSettingsTable(); }

    void gnomeSwitchOffPutsBackTheUsersSettings()
    {
        QFETCH(QStringList, seed);
        GsettingsStandin gsettings;
        gsettings.seed(seed);
        // Covers settings that switching on does not touch too, so the later comparison also
        // catches a restore that changes too much.
        const auto before = gsettings.snapshot();
        SystemProcessRunner runner;
        GnomeProxy proxy(runner, gsettings.copyPath());

        QCoro::waitFor(proxy.setEnabled(true));
        QVERIFY(QCoro::waitFor(proxy.pointsAtLocalInbound()));
        QCOMPARE(modeOf(gsettings.copyPath()), kFile0600);
        QCOMPARE(modeOf(QFileInfo(gsettings.copyPath()).path()), kFolder0700);

        QCoro::waitFor(proxy.setEnabled(false));
        QCOMPARE(gsettings.snapshot(), before);
        QVERIFY(!QCoro::waitFor(proxy.pointsAtLocalInbound()));
        QVERIFY(!QFileInfo::exists(gsettings.copyPath()));
    }

    void gnomeCopySurvivesACrash_data()
    {
        QTest::addColumn<QStringList>("seed");
        QTest::addColumn<bool>("connectAgain");
        // The start-up repair: the proxy still points at us, nothing listens there.
        QTest::newRow("repair, automatic") << kAutomatic << false;
        QTest::newRow("repair, own manual proxy") << kOwnManual << false;
        // Connecting again before any repair must not take our values for the user's.
        QTest::newRow("connect again, then off") << kOwnManual << true;
    }

    // Destroying the first proxy without switching it off plays the crash, and the second one
    // shares nothing with it but the file path. With kOwnManual the copy holds port 3128 while the
    // live setting is 10808. Switching on again must keep that copy; saving anew would store
    // 10808, and switching off could no longer bring 3128 back.
    void gnomeCopySurvivesACrash()
    {
        QFETCH(QStringList, seed);
        QFETCH(bool, connectAgain);
        GsettingsStandin gsettings;
        gsettings.seed(seed);
        const auto before = gsettings.snapshot();
        SystemProcessRunner runner;
        {
            GnomeProxy crashed(runner, gsettings.copyPath());
            QCoro::waitFor(crashed.setEnabled(true));
        } // never switched off

        GnomeProxy next(runner, gsettings.copyPath());
        QVERIFY(QCoro::waitFor(next.pointsAtLocalInbound()));
        if (connectAgain)
            QCoro::waitFor(next.setEnabled(true));
        QCoro::waitFor(next.setEnabled(false));
        QCOMPARE(gsettings.snapshot(), before);
        QVERIFY(!QFileInfo::exists(gsettings.copyPath()));
    }

    void gnomeLeavesSettingsThatAreNotOurs_data()
    {
        QTest::addColumn<QStringList>("seed");
        QTest::addColumn<bool>("switchOnFirst");
        QTest::addColumn<QStringList>("userChange"); // made while connected
        // The exit clean-up switches off even when this run never connected.
        QTest::newRow("never switched on, own manual proxy")
            << kOwnManual << false << QStringList{};
        QTest::newRow("never switched on, automatic") << kAutomatic << false << QStringList{};
        QTest::newRow("user picked another proxy while connected")
            << kAutomatic << true
            << QStringList{"org.gnome.system.proxy.http host 'proxy.example.org'",
                   "org.gnome.system.proxy.http port 8080"};
        // The addresses are still ours here, but the mode is the user's latest choice. The saved
        // manual settings must not come back over it.
        QTest::newRow("user switched the proxy off while connected")
            << kOwnManual << true << QStringList{"org.gnome.system.proxy mode 'none'"};
    }

    void gnomeLeavesSettingsThatAreNotOurs()
    {
        QFETCH(QStringList, seed);
        QFETCH(bool, switchOnFirst);
        QFETCH(QStringList, userChange);
        GsettingsStandin gsettings;
        gsettings.seed(seed);
        SystemProcessRunner runner;
        GnomeProxy proxy(runner, gsettings.copyPath());
        if (switchOnFirst)
            QCoro::waitFor(proxy.setEnabled(true));
        for (const auto &line : userChange)
            QVERIFY(gsettings.set(line));
        const auto before = gsettings.snapshot();
        // Taken after switching on and after the user's change, so the set calls of those steps
        // are skipped by mid() below.
        const auto callsBefore = gsettings.calls().size();

        QCoro::waitFor(proxy.setEnabled(false));
        QCOMPARE(gsettings.snapshot(), before);
        // A snapshot cannot show a value being overwritten with itself, so the log is checked for
        // any set call at all. The copy still has to go, as it no longer describes anything to put
        // back.
        for (const auto &line : gsettings.calls().mid(callsBefore))
            QVERIFY2(!line.startsWith(QStringLiteral("gsettings set")), qPrintable(line));
        QVERIFY(!QFileInfo::exists(gsettings.copyPath()));
    }

    void gnomeFailedRestoreIsFinishedByTheNextRun_data()
    {
        QTest::addColumn<bool>("connectAgain");
        QTest::newRow("start-up repair") << false;
        // Connecting first must not take the half-restored values for the user's own.
        QTest::newRow("connect again, then off") << true;
    }

    void gnomeFailedRestoreIsFinishedByTheNextRun()
    {
        QFETCH(bool, connectAgain);
        GsettingsStandin gsettings;
        gsettings.seed(kAutomatic);
        const auto before = gsettings.snapshot();
        SystemProcessRunner runner;
        GnomeProxy proxy(runner, gsettings.copyPath());
        QCoro::waitFor(proxy.setEnabled(true));

        // The mode goes back last: the addresses are the user's again, the mode is still ours.
        gsettings.failCallsContaining(QStringLiteral("set org.gnome.system.proxy mode"));
        // The failure text matches only the mode: the address schemas go on with a dot after
        // "proxy", so their set calls still succeed. The user's mode was 'auto' and stays
        // 'manual', and the copy has to remain because the restore is not complete.
        QCoro::waitFor(proxy.setEnabled(false));
        QVERIFY(QFileInfo::exists(gsettings.copyPath()));
        QVERIFY(QCoro::waitFor(proxy.isEnabled()));
        QVERIFY(gsettings.snapshot() != before);

        // The next start's repair sees it as ours and finishes the job.
        gsettings.failCallsContaining({});
        GnomeProxy nextRun(runner, gsettings.copyPath());
        QVERIFY(QCoro::waitFor(nextRun.pointsAtLocalInbound()));
        if (connectAgain)
            QCoro::waitFor(nextRun.setEnabled(true));
        QCoro::waitFor(nextRun.setEnabled(false));
        QCOMPARE(gsettings.snapshot(), before);
        QVERIFY(!QFileInfo::exists(gsettings.copyPath()));
    }

    void gnomeUnusableCopyFallsBackToNoProxy_data()
    {
        QTest::addColumn<QByteArray>("copy");
        QTest::newRow("not JSON") << QByteArray("{\"values\":[");
        QTest::newRow("no values") << QByteArray(R"({"values":[]})");
        // The value is the JSON number 1 where a string is needed.
        QTest::newRow("a value that is not text") << QByteArray(
            R"({"values":[{"schema":"org.gnome.system.proxy","key":"mode","value":1}]})");
        // The copy may only ever name what switching on changes.
        QTest::newRow("another setting") << QByteArray(
            R"({"values":[{"schema":"org.gnome.desktop.background","key":"picture-uri",)"
            R"("value":"'file:///tmp/x.png'"},{"schema":"org.gnome.system.proxy",)"
            R"("key":"mode","value":"'auto'"}]})");
        // Switching on never sets autoconfig-url, so a copy naming it is refused although the
        // schema is the right one.
        QTest::newRow("another key of the proxy")
            << QByteArray(R"({"values":[{"schema":"org.gnome.system.proxy","key":"autoconfig-url",)"
                          R"("value":"'http://evil.example/p.pac'"}]})");
    }

    void gnomeUnusableCopyFallsBackToNoProxy()
    {
        QFETCH(QByteArray, copy);
        GsettingsStandin gsettings;
        gsettings.seed(kOwnManual);
        SystemProcessRunner runner;
        GnomeProxy proxy(runner, gsettings.copyPath());
        QCoro::waitFor(proxy.setEnabled(true));
        // Switching on has to come first, since it creates the folder and the file and makes the
        // live settings ours. Otherwise switching off would leave them alone and the fallback
        // would not be reached.
        QFile file(gsettings.copyPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(copy);
        // Closed by hand because the object stays in scope: the text must be on disk before the
        // proxy reads it.
        file.close();
        const auto callsBefore = gsettings.calls().size();

        QCoro::waitFor(proxy.setEnabled(false));
        QStringList sets;
        for (const auto &line : gsettings.calls().mid(callsBefore)) {
            if (line.startsWith(QStringLiteral("gsettings set ")))
                sets.append(line);
        }
        // Exactly one set call is allowed. The addresses stay as they are, since mode none is
        // enough to stop them being used.
        QCOMPARE(sets, QStringList{"gsettings set org.gnome.system.proxy mode none"});
        QVERIFY(!QCoro::waitFor(proxy.isEnabled()));
        QVERIFY(!QFileInfo::exists(gsettings.copyPath()));
    }

    void gnomeWithoutGsettingsIsSkipped()
    {
        const QByteArray savedPath = qgetenv("PATH");
        QTemporaryDir empty;
        // With an empty folder as the whole PATH no gsettings can be found. The proxy must notice
        // this without trying to start the tool, so the runner has no call to record after
        // switching on, reading and switching off.
        qputenv("PATH", empty.path().toUtf8());
        RecordingProcessRunner runner;
        GnomeProxy proxy(runner, empty.filePath(QStringLiteral("copy.json")));
        QCoro::waitFor(proxy.setEnabled(true));
        QVERIFY(!QCoro::waitFor(proxy.isEnabled()));
        QCoro::waitFor(proxy.setEnabled(false));
        qputenv("PATH", savedPath);
        QVERIFY(runner.calls().isEmpty());
    }

    void proxyGoneDuringAToolStopsThere_data()
    {
        QTest::addColumn<bool>("gnome");
        QTest::addColumn<bool>("enable");
        QTest::newRow("registry, on") << false << true;
        QTest::newRow("registry, off") << false << false;
        QTest::newRow("gnome, on") << true << true;
        QTest::newRow("gnome, off") << true << false;
    }

    void proxyGoneDuringAToolStopsThere()
    {
        QFETCH(bool, gnome);
        QFETCH(bool, enable);
        // Made for the registry rows too, because the final check asks for its copy path in every
        // row.
        GsettingsStandin gsettings;
        RecordingProcessRunner recording;
        SystemProcessRunner system;
        // The cast gives both branches the common base type; two different runner classes could
        // not otherwise meet in one conditional expression.
        SlowRunner runner(gnome ? static_cast<ProcessRunner &>(system) : recording);
        std::unique_ptr<SystemProxy> proxy;
        if (gnome)
            proxy = std::make_unique<GnomeProxy>(runner, gsettings.copyPath());
        else
            proxy = std::make_unique<WindowsRegistryProxy>(runner);
        // Returns with the first tool suspended in SlowRunner's sleep. The task is kept so that it
        // can be run to its end after the proxy is gone.
        auto switching = proxy->setEnabled(enable);
        QCOMPARE(runner.started, 1);
        proxy.reset(); // the window closed while the first tool ran
        // Lets the switching coroutine resume without its proxy. It has to find that out before
        // touching a member, then stop: a full registry switch-on would have raised the count to
        // 3.
        QCoro::waitFor(std::move(switching));
        // Nothing of the proxy is touched after its first tool: no second tool, no copy.
        QCOMPARE(runner.started, 1);
        QVERIFY(!QFileInfo::exists(gsettings.copyPath()));
    }

private:
    // Kept out of the slots section, so Qt Test does not run it as a test of its own.
    static void userSettingsTable()
    {
        QTest::addColumn<QStringList>("seed");
        QTest::newRow("no proxy") << QStringList{};
        QTest::newRow("automatic, with a PAC address") << kAutomatic;
        QTest::newRow("own manual proxy") << kOwnManual;
    }
};

// Creates a QCoreApplication without a GUI, which provides the event loop that QCoro::waitFor runs
// on.
QTEST_GUILESS_MAIN(TestSystemProxy)
#include "tst_system_proxy.moc"
