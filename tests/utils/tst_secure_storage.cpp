// The stored sign-in with a keychain that answers only when the test says so: the move out of the
// preferences, the fall-back when a write fails, and the storage (with its store) destroyed while
// the keychain still has to answer. Under the sanitizer build the last ones are the proof that no
// keychain answer reaches a storage or a store that is gone.

#include "utils/credential_vault.h"
#include "utils/preferences_store.h"
#include "utils/secure_storage.h"

#include <QHash>
#include <QTemporaryDir>
#include <QTest>

#include <coroutine>
#include <memory>
#include <utility>

namespace {

const QString kKey = "amber_tide_lock_word_1987";
const QString kSalt = "fern_cove_dust_1963";
const QStringList kKeys{"auth_token", "auth_data"};

using Outcome = CredentialVault::Outcome;

} // namespace

/// A keychain whose every call waits until `release()`; it outlives the storages under test.
class GatedVault : public CredentialVault
{
public:
    QHash<QString, QString> entries;
    Outcome writeOutcome = Outcome::Ok;
    QStringList calls; // "read KEY", "write KEY", "remove KEY"

    [[nodiscard]] qsizetype waiting() const { return m_waiters.size(); }
    /// Answers, right here, every call waiting now; calls made while they run on wait for the
    /// next release.
    void release()
    {
        const auto waiters = std::exchange(m_waiters, {});
        for (const auto waiter : waiters)
            waiter.resume();
    }

    QCoro::Task<Read> read(QString key) override
    {
        calls.append("read " + key);
        co_await Gate{this};
        Read answer;
        answer.outcome = entries.contains(key) ? Outcome::Ok : Outcome::NotFound;
        answer.value = entries.value(key);
        co_return answer;
    }
    QCoro::Task<Outcome> write(QString key, QString value) override
    {
        calls.append("write " + key);
        co_await Gate{this};
        if (writeOutcome == Outcome::Ok)
            entries.insert(key, value);
        co_return writeOutcome;
    }
    QCoro::Task<Outcome> remove(QString key) override
    {
        calls.append("remove " + key);
        co_await Gate{this};
        entries.remove(key);
        co_return Outcome::Ok;
    }

private:
    struct Gate
    {
        GatedVault *vault;
        [[nodiscard]] bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiter) { vault->m_waiters.append(waiter); }
        void await_resume() const noexcept { }
    };

    QList<std::coroutine_handle<>> m_waiters;
};

class TestSecureStorage : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<IniPreferencesStore> m_store;
    std::unique_ptr<GatedVault> m_vault;

    /// What an earlier run without a keychain left: the token obscured in the preferences.
    void storeOldToken()
    {
        SecureStorage(*m_store, kKey, kSalt).saveSecureData("auth_token", "old-token");
        QVERIFY(m_store->contains("secure_auth_token"));
    }

    /// A storage whose load has read both keys and found nothing: it now writes to the keychain.
    std::unique_ptr<SecureStorage> loadedStorage()
    {
        auto storage = std::make_unique<SecureStorage>(*m_store, kKey, kSalt, m_vault.get());
        auto load = storage->load(kKeys);
        while (m_vault->waiting() > 0)
            m_vault->release();
        QCoro::waitFor(std::move(load));
        m_vault->calls.clear();
        return storage;
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_store = std::make_unique<IniPreferencesStore>(m_dir->filePath("prefs.ini"));
        m_vault = std::make_unique<GatedVault>();
    }

    void cleanup()
    {
        m_store.reset();
        m_vault.reset();
        m_dir.reset();
    }

    // The control for the destruction cases below: with the storage alive the same answers move
    // the token out of the preferences.
    void loadMovesTheStoredSignInIntoTheKeychain()
    {
        storeOldToken();
        SecureStorage storage(*m_store, kKey, kSalt, m_vault.get());
        auto load = storage.load(kKeys);
        for (int step = 0; step < 3; ++step) {
            QCOMPARE(m_vault->waiting(), 1);
            m_vault->release();
        }
        QCoro::waitFor(std::move(load));
        QCOMPARE(
            m_vault->calls, QStringList({"read auth_token", "write auth_token", "read auth_data"}));
        QVERIFY(storage.usesVault());
        QCOMPARE(m_vault->entries.value("auth_token"), "old-token");
        QCOMPARE(storage.getSecureData("auth_token"), std::optional<QString>("old-token"));
        QVERIFY(!m_store->contains("secure_auth_token"));
    }

    void storageDestroyedWhileLoading_data()
    {
        QTest::addColumn<QString>("inKeychain"); // the token the keychain holds; empty: none
        QTest::addColumn<int>("answersBefore"); // keychain answers before the storage goes
        QTest::addColumn<QStringList>("calls");
        // The answer would have the stale copy in the preferences removed.
        QTest::newRow("reading a stored token")
            << "kc-token" << 0 << QStringList({"read auth_token"});
        // The answer would have the moved copy removed from the preferences.
        QTest::newRow("moving the token into the keychain")
            << QString() << 1 << QStringList({"read auth_token", "write auth_token"});
    }

    void storageDestroyedWhileLoading()
    {
        QFETCH(QString, inKeychain);
        QFETCH(int, answersBefore);
        QFETCH(QStringList, calls);
        storeOldToken();
        if (!inKeychain.isEmpty())
            m_vault->entries.insert("auth_token", inKeychain);
        auto storage = std::make_unique<SecureStorage>(*m_store, kKey, kSalt, m_vault.get());
        auto load = storage->load(kKeys);
        for (int step = 0; step < answersBefore; ++step)
            m_vault->release();
        QCOMPARE(m_vault->waiting(), 1);

        storage.reset();
        m_vault->release();
        QCoro::waitFor(std::move(load));
        // The load ended at the answer: no further call, and the preferences as they were.
        QCOMPARE(m_vault->calls, calls);
        QCOMPARE(m_vault->waiting(), 0);
        QVERIFY(m_store->contains("secure_auth_token"));
        QCOMPARE(SecureStorage(*m_store, kKey, kSalt).getSecureData("auth_token"),
            std::optional<QString>("old-token"));
    }

    // The control: a keychain write that fails leaves the value in the preferences instead.
    void failedWriteFallsBackToThePreferences()
    {
        auto storage = loadedStorage();
        QVERIFY(storage->usesVault());
        m_vault->writeOutcome = Outcome::Unavailable;
        storage->saveSecureData("auth_token", "new-token");
        QCOMPARE(m_vault->calls, QStringList({"write auth_token"}));
        QVERIFY(!m_store->contains("secure_auth_token"));
        m_vault->release();
        QVERIFY(!storage->usesVault());
        QVERIFY(m_store->contains("secure_auth_token"));
        QCOMPARE(SecureStorage(*m_store, kKey, kSalt).getSecureData("auth_token"),
            std::optional<QString>("new-token"));
    }

    void ownerDestroyedWhileWriting_data()
    {
        QTest::addColumn<bool>("settling"); // a sign-out waits for the write in settle()
        QTest::newRow("write in the background") << false;
        QTest::newRow("while settle() waits for it") << true;
    }

    // The owner goes with its storage and its store (the program ending after a sign-in) before
    // the keychain refuses the write: the fall-back must not reach the store.
    void ownerDestroyedWhileWriting()
    {
        QFETCH(bool, settling);
        auto storage = loadedStorage();
        m_vault->writeOutcome = Outcome::Unavailable;
        storage->saveSecureData("auth_token", "new-token");
        QCOMPARE(m_vault->waiting(), 1);
        std::optional<QCoro::Task<void>> settle;
        if (settling)
            settle.emplace(storage->settle()); // now between two of its polls

        storage.reset();
        m_store.reset();
        m_vault->release();
        QCOMPARE(m_vault->waiting(), 0);
        if (settle)
            QCoro::waitFor(std::move(*settle));
        // Nothing reached the keychain, and nothing was written in its place.
        QVERIFY(!m_vault->entries.contains("auth_token"));
        IniPreferencesStore reopened(m_dir->filePath("prefs.ini"));
        QVERIFY(!reopened.contains("secure_auth_token"));
    }
};

QTEST_GUILESS_MAIN(TestSecureStorage)
#include "tst_secure_storage.moc"
