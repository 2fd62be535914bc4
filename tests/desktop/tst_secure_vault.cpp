// The stored sign-in in the OS keychain: a round trip through a real Secret Service, the move of
// a sign-in kept in the preferences into it, and the quick fall-back where none answers. Run by
// run-with-keyring.sh, which says through VELMORA_TEST_KEYRING whether a keyring serves; with
// VELMORA_TEST_NO_KEYCHAIN=1 the session has no keychain at all (no bus, or a bare bus).

#include "utils/credential_vault.h"
#include "utils/preferences_store.h"
#include "utils/secure_storage.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

namespace {

const QString kKey = "amber_tide_lock_word_1987";
const QString kSalt = "fern_cove_dust_1963";
const QStringList kKeys{"auth_token", "auth_data"};

bool keyringServes()
{
    return qEnvironmentVariable("VELMORA_TEST_KEYRING") == "1";
}

bool secretLibraryLoaded()
{
    QFile maps("/proc/self/maps");
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/libsecret-1.so");
}

} // namespace

class TestSecureVault : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<IniPreferencesStore> m_store;
    QString m_service;

    QString prefsText() const
    {
        QFile file(m_dir->filePath("prefs.ini"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_store = std::make_unique<IniPreferencesStore>(m_dir->filePath("prefs.ini"));
        // A service name of its own per test: nothing carries over between them.
        m_service = "VelmoraVPN-test-" + QUuid::createUuid().toString(QUuid::Id128).left(8);
    }

    void roundTripThroughTheKeychain()
    {
        if (!keyringServes())
            QSKIP("needs the Secret Service of run-with-keyring.sh --keyring");
        KeychainVault vault(m_service);
        SecureStorage storage(*m_store, kKey, kSalt, &vault);
        QCoro::waitFor(storage.load(kKeys));
        QVERIFY(storage.usesVault());
        QVERIFY(!storage.getSecureData("auth_token"));

        storage.saveSecureData("auth_token", "tok-Ωmega-123");
        QCOMPARE(storage.getSecureData("auth_token"), std::optional<QString>("tok-Ωmega-123"));
        QTRY_COMPARE(QCoro::waitFor(vault.read("auth_token")).value, "tok-Ωmega-123");
        m_store->flush();
        // Neither obscured nor plain in the preferences.
        QVERIFY(!m_store->contains("secure_auth_token"));
        QVERIFY(!m_store->contains("auth_token"));
        QVERIFY(!prefsText().contains("tok-"));

        // The next run reads it back from the keychain.
        SecureStorage nextRun(*m_store, kKey, kSalt, &vault);
        QCoro::waitFor(nextRun.load(kKeys));
        QCOMPARE(nextRun.getSecureData("auth_token"), std::optional<QString>("tok-Ωmega-123"));

        // Signing out removes it from the keychain too.
        nextRun.removeSecureData("auth_token");
        QVERIFY(!nextRun.getSecureData("auth_token"));
        QTRY_COMPARE(
            QCoro::waitFor(vault.read("auth_token")).outcome, CredentialVault::Outcome::NotFound);
        SecureStorage third(*m_store, kKey, kSalt, &vault);
        QCoro::waitFor(third.load(kKeys));
        QVERIFY(!third.getSecureData("auth_token"));
    }

    void storedSignInMovesIntoTheKeychain()
    {
        if (!keyringServes())
            QSKIP("needs the Secret Service of run-with-keyring.sh --keyring");
        {
            // What an earlier version left: the token obscured, the account data in the clear.
            SecureStorage before(*m_store, kKey, kSalt);
            before.saveSecureData("auth_token", "old-token");
            m_store->setValue("auth_data", "Bearer old-data");
        }
        KeychainVault vault(m_service);
        SecureStorage storage(*m_store, kKey, kSalt, &vault);
        QCoro::waitFor(storage.load(kKeys));
        QVERIFY(storage.usesVault());
        QCOMPARE(storage.getSecureData("auth_token"), std::optional<QString>("old-token"));
        QCOMPARE(storage.getSecureData("auth_data"), std::optional<QString>("Bearer old-data"));
        QCOMPARE(QCoro::waitFor(vault.read("auth_token")).value, "old-token");
        QCOMPARE(QCoro::waitFor(vault.read("auth_data")).value, "Bearer old-data");
        // The old entries are gone once the keychain holds the values.
        for (const QString name :
            {"secure_auth_token", "auth_token", "secure_auth_data", "auth_data"})
            QVERIFY2(!m_store->contains(name), qPrintable(name));
    }

    void noSecretServiceFallsBackQuickly()
    {
        if (keyringServes())
            QSKIP("runs where no Secret Service answers (run-with-keyring.sh without --keyring)");
        {
            SecureStorage before(*m_store, kKey, kSalt);
            before.saveSecureData("auth_token", "kept-token");
        }
        KeychainVault vault(m_service, std::chrono::milliseconds(500));
        SecureStorage storage(*m_store, kKey, kSalt, &vault);
        QElapsedTimer took;
        took.start();
        QCoro::waitFor(storage.load(kKeys));
        QVERIFY2(took.elapsed() < 2000, qPrintable(QString::number(took.elapsed())));
        QVERIFY(!storage.usesVault());
        // The obscured entry still answers, and new values go there.
        QCOMPARE(storage.getSecureData("auth_token"), std::optional<QString>("kept-token"));
        storage.saveSecureData("auth_data", "new-data");
        QVERIFY(m_store->contains("secure_auth_data"));
        QCOMPARE(storage.getSecureData("auth_data"), std::optional<QString>("new-data"));
        storage.removeSecureData("auth_token");
        QVERIFY(!m_store->contains("secure_auth_token"));
    }

    // With no session bus, or none of the keychains on it, every call says Unavailable at once,
    // and neither libsecret nor GIO is loaded to find that out.
    void noKeychainInTheSessionLeavesTheLibraryUnloaded()
    {
        if (qEnvironmentVariable("VELMORA_TEST_NO_KEYCHAIN") != "1")
            QSKIP("runs where the session has no keychain (the _no_bus and _bare_bus variants)");
        KeychainVault vault(m_service);
        QElapsedTimer took;
        took.start();
        QCOMPARE(QCoro::waitFor(vault.read("auth_token")).outcome,
            CredentialVault::Outcome::Unavailable);
        QCOMPARE(
            QCoro::waitFor(vault.write("auth_token", "t")), CredentialVault::Outcome::Unavailable);
        QCOMPARE(QCoro::waitFor(vault.remove("auth_token")), CredentialVault::Outcome::Unavailable);
        QVERIFY2(took.elapsed() < 1000, qPrintable(QString::number(took.elapsed())));
        QVERIFY(!secretLibraryLoaded());
    }

    // Where a keychain answers, QtKeychain is asked (and loads libsecret to talk to it).
    void aServingKeychainIsUsed()
    {
        if (!keyringServes())
            QSKIP("needs the Secret Service of run-with-keyring.sh --keyring");
        KeychainVault vault(m_service);
        QCOMPARE(QCoro::waitFor(vault.write("auth_token", "served")), CredentialVault::Outcome::Ok);
        QCOMPARE(QCoro::waitFor(vault.read("auth_token")).value, "served");
        QVERIFY(secretLibraryLoaded());
    }
};

QTEST_GUILESS_MAIN(TestSecureVault)
#include "tst_secure_vault.moc"
