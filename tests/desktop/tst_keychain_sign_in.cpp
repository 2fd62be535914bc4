// The sign-in of the real program in a private Secret Service: a sign-in an earlier run kept in
// the preferences moves into the keychain at the next start and leaves the preferences file;
// later runs sign in from the keychain. Where no Secret Service answers (run without a keyring),
// it stays in the preferences and every run still signs in.

#include "panel/test_panel.h"

#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
const QString kDemoEmail = QStringLiteral("demo@velmora.test");
const QByteArray kDemoPassword = QByteArrayLiteral("demo123456");
} // namespace

class TestKeychainSignIn : public QObject
{
    Q_OBJECT

    TestPanel m_panel;
    QTemporaryDir m_home;

    [[nodiscard]] QString preferencesFile() const { return m_home.filePath("prefs.ini"); }

    struct Run
    {
        bool finished = false;
        int exitCode = -1;
        QString out;
    };

    Run cli(const QStringList &arguments, const QByteArray &input = {})
    {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("VELMORA_PANEL_HOST", m_panel.panelHost());
        env.insert("VELMORA_PREFERENCES_FILE", preferencesFile());
        env.insert("VELMORA_SETTINGS_FILE", m_home.filePath("none.ini"));
        env.insert("VELMORA_CREDENTIAL_STORE", "keychain");
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(
            qEnvironmentVariable("VELMORA_BINARY_DIR") + "/src/cli/velmora-cli", arguments);
        Run run;
        if (!process.waitForStarted(5000))
            return run;
        process.write(input);
        process.closeWriteChannel();
        // The panel lives in this process: wait with the event loop running.
        QSignalSpy finished(&process, &QProcess::finished);
        finished.wait(30000);
        run.finished = process.state() == QProcess::NotRunning;
        if (!run.finished) {
            process.kill(); // the process this test started
            process.waitForFinished(3000);
        }
        run.exitCode = process.exitCode();
        run.out
            = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
        return run;
    }

    [[nodiscard]] QStringList storedSignInKeys() const
    {
        QSettings prefs(preferencesFile(), QSettings::IniFormat);
        QStringList keys;
        for (const QString &key : prefs.allKeys()) {
            if (key.contains("auth_token") || key.contains("auth_data"))
                keys.append(key);
        }
        return keys;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        QVERIFY(m_panel.loadDemoSeed());
        QVERIFY(m_panel.listen());
    }

    void signInMovesIntoTheKeychain()
    {
        const bool keyring = qEnvironmentVariable("VELMORA_TEST_KEYRING") == "1";
        const Run login = cli({"login", kDemoEmail, "--password-stdin"}, kDemoPassword + "\n");
        QVERIFY2(login.finished && login.exitCode == 0, qPrintable(login.out));
        QVERIFY(!storedSignInKeys().isEmpty()); // kept where the sign-in command put it

        for (int run = 0; run < 2; ++run) {
            const Run account = cli({"account"});
            QVERIFY2(account.finished && account.exitCode == 0, qPrintable(account.out));
            QVERIFY2(account.out.contains(kDemoEmail), qPrintable(account.out));
            if (keyring)
                QCOMPARE(storedSignInKeys(), QStringList());
            else
                QVERIFY(!storedSignInKeys().isEmpty());
        }

        const Run logout = cli({"logout"});
        QVERIFY2(logout.finished && logout.exitCode == 0, qPrintable(logout.out));
        const Run after = cli({"account"});
        QVERIFY(after.finished);
        QVERIFY2(after.exitCode != 0, qPrintable(after.out)); // signed out, also in the keychain
        QCOMPARE(storedSignInKeys(), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestKeychainSignIn)
#include "tst_keychain_sign_in.moc"
