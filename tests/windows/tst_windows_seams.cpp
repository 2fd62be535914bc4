// The Windows seams against the real tools and stores (Wine's `reg`, `taskkill`, Credential
// Manager): the proxy values in Internet Settings, the Run value, the stored sign-in and the end
// of every core. Only built for Windows; it changes the current user's settings, so it runs in a
// private Wine prefix (scripts/test-windows.sh).

#include "platform/autostart.h"
#include "platform/core_stopper.h"
#include "platform/credential_manager_vault.h"
#include "platform/process_runner.h"
#include "platform/system_proxy.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <qcoro/qcorotask.h>

#include <cstdio>
#include <optional>

namespace {

constexpr auto kInternetSettings
    = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr auto kRunKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

struct Query
{
    int exitCode = -1;
    QString output;
};

// `reg` run directly, as a person would check the registry by hand.
Query reg(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("reg"), arguments);
    if (!process.waitForFinished(30000))
        return {};
    return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardOutput())};
}

// The data of one value as `reg query` prints it ("    NAME    REG_SZ    DATA"), or nothing.
std::optional<QString> regValue(const char *key, const QString &name)
{
    const auto query
        = reg({QStringLiteral("query"), QString::fromLatin1(key), QStringLiteral("/v"), name});
    if (query.exitCode != 0)
        return std::nullopt;
    for (const auto &line : query.output.split(QLatin1Char('\n'))) {
        const auto fields = line.trimmed().split(QRegularExpression(QStringLiteral("\\s{2,}|\\t")));
        if (fields.size() >= 3 && fields[0].compare(name, Qt::CaseInsensitive) == 0)
            return fields.mid(2).join(QStringLiteral("  ")).trimmed();
        if (fields.size() == 2 && fields[0].compare(name, Qt::CaseInsensitive) == 0)
            return QString();
    }
    return std::nullopt;
}

void regSet(const char *key, const QString &name, const QString &type, const QString &data)
{
    const auto added = reg({QStringLiteral("add"), QString::fromLatin1(key), QStringLiteral("/v"),
        name, QStringLiteral("/t"), type, QStringLiteral("/d"), data, QStringLiteral("/f")});
    QCOMPARE(added.exitCode, 0);
}

void regDelete(const char *key, const QString &name)
{
    reg({QStringLiteral("delete"), QString::fromLatin1(key), QStringLiteral("/v"), name,
        QStringLiteral("/f")});
}

} // namespace

class TestWindowsSeams : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void registryProxyPointsAtTheInboundAndSwitchesOff()
    {
        // A user with a bypass list of their own and the proxy off.
        regSet(kInternetSettings, QStringLiteral("ProxyEnable"), QStringLiteral("REG_DWORD"),
            QStringLiteral("0"));
        regSet(kInternetSettings, QStringLiteral("ProxyOverride"), QStringLiteral("REG_SZ"),
            QStringLiteral("<local>;intranet.example"));
        SystemProcessRunner runner;
        WindowsRegistryProxy proxy(runner);
        QVERIFY(!QCoro::waitFor(proxy.isEnabled()));

        QCoro::waitFor(proxy.setEnabled(true));
        QCOMPARE(regValue(kInternetSettings, QStringLiteral("ProxyEnable")), QStringLiteral("0x1"));
        QCOMPARE(regValue(kInternetSettings, QStringLiteral("ProxyServer")),
            QStringLiteral("127.0.0.1:10808"));
        QVERIFY(QCoro::waitFor(proxy.isEnabled()));
        QVERIFY(QCoro::waitFor(proxy.pointsAtLocalInbound()));

        QCoro::waitFor(proxy.setEnabled(false));
        QCOMPARE(regValue(kInternetSettings, QStringLiteral("ProxyEnable")), QStringLiteral("0x0"));
        QVERIFY(!QCoro::waitFor(proxy.isEnabled()));
        // Nothing else in the key is ours to touch.
        QCOMPARE(regValue(kInternetSettings, QStringLiteral("ProxyOverride")),
            QStringLiteral("<local>;intranet.example"));
    }

    void runValueFollowsTheSwitch()
    {
        regDelete(kRunKey, QStringLiteral("VelmoraVPN"));
        SystemProcessRunner runner;
        const QString program = QStringLiteral("C:\\Program Files\\VelmoraVPN\\velmora.exe");
        RunKeyAutostart autostart(runner, program);
        QVERIFY(!QCoro::waitFor(autostart.isEnabled()));

        QVERIFY(QCoro::waitFor(autostart.setEnabled(true)));
        QCOMPARE(regValue(kRunKey, QStringLiteral("VelmoraVPN")), u'"' + program + u'"');
        QVERIFY(QCoro::waitFor(autostart.isEnabled()));

        QVERIFY(QCoro::waitFor(autostart.setEnabled(false)));
        QCOMPARE(regValue(kRunKey, QStringLiteral("VelmoraVPN")), std::nullopt);
        // Removing what is not there is the state asked for.
        QVERIFY(QCoro::waitFor(autostart.setEnabled(false)));
    }

    void credentialRoundTripsAcrossProcesses()
    {
        using Outcome = CredentialVault::Outcome;
        CredentialManagerVault vault(QStringLiteral("VelmoraVPN-test"));
        const QString key = QStringLiteral("auth_data");
        QCOMPARE(QCoro::waitFor(vault.remove(key)), Outcome::Ok);
        QCOMPARE(QCoro::waitFor(vault.read(key)).outcome, Outcome::NotFound);

        const QString value = QStringLiteral("Bearer eyJ0eXAiOiJKV1Qi.登录.ทดสอบ");
        QCOMPARE(QCoro::waitFor(vault.write(key, value)), Outcome::Ok);
        const auto read = QCoro::waitFor(vault.read(key));
        QCOMPARE(read.outcome, Outcome::Ok);
        QCOMPARE(read.value, value);

        // Another process of the same user reads what this one stored.
        QProcess reader;
        reader.start(
            QCoreApplication::applicationFilePath(), {QStringLiteral("--read-credential"), key});
        QVERIFY(reader.waitForFinished(60000));
        QCOMPARE(reader.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(reader.readAllStandardOutput()), value);

        QCOMPARE(QCoro::waitFor(vault.remove(key)), Outcome::Ok);
        QCOMPARE(QCoro::waitFor(vault.read(key)).outcome, Outcome::NotFound);
    }

    void credentialTooLargeForTheStoreIsRefused()
    {
        using Outcome = CredentialVault::Outcome;
        CredentialManagerVault vault(QStringLiteral("VelmoraVPN-test"));
        const QString key = QStringLiteral("too_large");
        const QString large(CredentialManagerVault::kMaxBlobBytes + 1, QLatin1Char('x'));
        // The caller keeps the sign-in elsewhere instead of losing it.
        QCOMPARE(QCoro::waitFor(vault.write(key, large)), Outcome::Unavailable);
        QCOMPARE(QCoro::waitFor(vault.read(key)).outcome, Outcome::NotFound);
        const QString fits(CredentialManagerVault::kMaxBlobBytes, QLatin1Char('y'));
        QCOMPARE(QCoro::waitFor(vault.write(key, fits)), Outcome::Ok);
        QCOMPARE(QCoro::waitFor(vault.read(key)).value, fits);
        QCOMPARE(QCoro::waitFor(vault.remove(key)), Outcome::Ok);
    }

    void taskkillEndsEveryCore()
    {
        // A program named xray.exe that would idle for a minute.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString core = dir.filePath(QStringLiteral("xray.exe"));
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), core));
        QProcess running;
        running.start(core, {QStringLiteral("--idle")});
        QVERIFY(running.waitForStarted(30000));
        QVERIFY(running.waitForReadyRead(30000));

        SystemProcessRunner runner;
        WindowsCoreStopper stopper(runner);
        QElapsedTimer clock;
        clock.start();
        QCoro::waitFor(stopper.endEveryCore());
        // The wait above ran the event loop: the end may have been seen already.
        QVERIFY(running.state() == QProcess::NotRunning || running.waitForFinished(20000));
        QVERIFY2(clock.elapsed() < 50000, "the core outlived taskkill");
    }
};

int main(int argc, char **argv)
{
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == u"--idle") {
        std::puts("idle");
        std::fflush(stdout);
        QThread::sleep(60);
        return 0;
    }
    QCoreApplication app(argc, argv);
    if (mode == u"--read-credential" && argc > 2) {
        CredentialManagerVault vault(QStringLiteral("VelmoraVPN-test"));
        const auto read = QCoro::waitFor(vault.read(QString::fromLocal8Bit(argv[2])));
        std::fputs(read.value.toUtf8().constData(), stdout);
        return read.outcome == CredentialVault::Outcome::Ok ? 0 : 1;
    }
    TestWindowsSeams test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windows_seams.moc"
