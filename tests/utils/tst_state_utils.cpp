// The credential obscuring, the preferences store and the reachability checks.

#include "utils/network_utils.h"
#include "utils/preferences_store.h"
#include "utils/secure_storage.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Drives SecureStorage, IniPreferencesStore and NetworkUtils through their public calls, with INI
// files in a temporary folder and, but for one test, scripted name lookups. The storage tests look
// at both sides: what SecureStorage returns, and what then lies in the store under the plain name
// and under the name with "secure_" in front. The reachability rows feed made-up HostLookup
// answers through a resolver that notes each host asked. A changed key or salt fails the
// known-answer rows.
const QString kKey = QStringLiteral("amber_tide_lock_word_1987");
const QString kSalt = QStringLiteral("fern_cove_dust_1963");

HostLookup answer(const QString &address)
{
    HostLookup lookup;
    lookup.addresses.append(QHostAddress(address));
    return lookup;
}

HostLookup notFound()
{
    HostLookup lookup;
    lookup.failure = HostLookup::Failure::Socket;
    lookup.error = QStringLiteral("Host not found");
    return lookup;
}

} // namespace

class TestStateUtils : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // One test object runs all rows, so the counter goes on from row to row: prefs-1.ini,
    // prefs-2.ini and so on. With a shared path the row "nothing" would find entries an earlier
    // row left.
    std::unique_ptr<IniPreferencesStore> freshStore()
    {
        const auto path = m_dir.filePath(QStringLiteral("prefs-%1.ini").arg(++m_counter));
        return std::make_unique<IniPreferencesStore>(path);
    }
    int m_counter = 0;

private Q_SLOTS:
    void obscuredTextIsStable_data()
    {
        // Known answers computed independently of this code (byte-wise XOR with key and salt).
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("stored");
        QTest::newRow("short") << "token-123"
                               << "c2d7bkMRKi0y";
        // 49 UTF-8 bytes against a key of 25 and a salt of 19 characters, so both have to wrap,
        // each at its own length: byte 19 (from 0) meets the salt's first character but the key's
        // twentieth. The leading multi-byte characters show that bytes are mixed, not UTF-16
        // units.
        QTest::newRow("past key and salt length, non-ASCII")
            << QStringLiteral("ĉ日本 auth value longer than twenty-five bytes")
            << "w4H2nIjah7MhW05tdDdCDyIsJCJWLDkAMXw7c1J3RCdpTDEILiUoaERvVTFpUCADLw==";
        QTest::newRow("empty") << ""
                               << "";
    }

    void obscuredTextIsStable()
    {
        QFETCH(QString, value);
        QFETCH(QString, stored);
        auto store = freshStore();
        SecureStorage storage(*store, kKey, kSalt);
        storage.saveSecureData(QStringLiteral("auth_token"), value);
        // Reads the store directly: a round trip alone would also pass with a changed format, and
        // values saved earlier would then be unreadable.
        QCOMPARE(
            store->getString(QStringLiteral("secure_auth_token")), std::optional<QString>(stored));
        QCOMPARE(
            storage.getSecureData(QStringLiteral("auth_token")), std::optional<QString>(value));
        QVERIFY(!store->contains(QStringLiteral("auth_token")));
    }

    void fallbacks_data()
    {
        QTest::addColumn<QString>("obscured"); // "-" for none
        QTest::addColumn<QString>("plain"); // "-" for none
        QTest::addColumn<QString>("expected"); // "-" for absent
        QTest::newRow("only plain") << "-"
                                    << "clear-token"
                                    << "clear-token";
        QTest::newRow("corrupt Base64, no plain") << "%%%"
                                                  << "-"
                                                  << "-";
        // An obscured entry that cannot be read counts as missing, so the plain one is used; the
        // result is absent only when neither gives a value.
        QTest::newRow("corrupt Base64 reads plain") << "abc"
                                                    << "clear"
                                                    << "clear";
        QTest::newRow("not UTF-8 after unmixing") << "mQ=="
                                                  << "-"
                                                  << "-";
        QTest::newRow("nothing") << "-"
                                 << "-"
                                 << "-";
    }

    void fallbacks()
    {
        QFETCH(QString, obscured);
        QFETCH(QString, plain);
        QFETCH(QString, expected);
        auto store = freshStore();
        if (obscured != u"-")
            store->setValue(QStringLiteral("secure_auth_data"), obscured);
        if (plain != u"-")
            store->setValue(QStringLiteral("auth_data"), plain);
        SecureStorage storage(*store, kKey, kSalt);
        const auto value = storage.getSecureData(QStringLiteral("auth_data"));
        QCOMPARE(value.value_or(QStringLiteral("-")), expected);
    }

    void removeTakesBothEntries()
    {
        auto store = freshStore();
        SecureStorage storage(*store, kKey, kSalt);
        storage.saveSecureData(QStringLiteral("auth_data"), QStringLiteral("x"));
        // Saving leaves no plain entry, so one is put in by hand. If the removal left it behind,
        // getSecureData() would fall back to it and return "y".
        store->setValue(QStringLiteral("auth_data"), QStringLiteral("y"));
        storage.removeSecureData(QStringLiteral("auth_data"));
        QVERIFY(!store->contains(QStringLiteral("secure_auth_data")));
        QVERIFY(!store->contains(QStringLiteral("auth_data")));
        storage.removeSecureData(QStringLiteral("auth_data")); // removing nothing is fine
    }

    void anotherKeyCannotReadIt()
    {
        auto store = freshStore();
        SecureStorage(*store, kKey, kSalt)
            .saveSecureData(QStringLiteral("auth_token"), QStringLiteral("ab"));
        SecureStorage other(*store, QStringLiteral("other-key"), kSalt);
        const auto read = other.getSecureData(QStringLiteral("auth_token"));
        // The salt cancels out: 'a' is mixed with the 'a' of kKey and unmixed with the 'o' of the
        // other key, giving 'o'; 'b' with 'm' and 't' gives '{'. The wrong key thus yields valid
        // text, "o{", so the test asks for anything but "ab" and not for an absent value.
        QVERIFY(read != std::optional<QString>(QStringLiteral("ab")));
    }

    void storeTypesSurviveAReopen()
    {
        const auto path = m_dir.filePath(QStringLiteral("reopen.ini"));
        {
            IniPreferencesStore store(path);
            store.setValue(QStringLiteral("auto_connect"), true);
            // Larger than 32 bits can hold, so a narrowing to int on either way would show.
            store.setValue(QStringLiteral("cache_timestamp"), qint64(1765000000123));
            store.setValue(QStringLiteral("language"), QStringLiteral("lo"));
            store.setValue(
                QStringLiteral("cache_nodes_json"), QStringLiteral(R"([{"name":"a=b;c"}])"));
        }
        IniPreferencesStore store(path);
        QCOMPARE(store.getBool(QStringLiteral("auto_connect")), std::optional<bool>(true));
        QCOMPARE(
            store.getInt(QStringLiteral("cache_timestamp")), std::optional<qint64>(1765000000123));
        QCOMPARE(store.getString(QStringLiteral("language")),
            std::optional<QString>(QStringLiteral("lo")));
        QCOMPARE(store.getString(QStringLiteral("cache_nodes_json")),
            std::optional<QString>(QStringLiteral(R"([{"name":"a=b;c"}])")));
        // Tests the optional, not a bool inside it: text that is no boolean must give no value,
        // and a held false would fail here.
        QVERIFY(!store.getBool(QStringLiteral("language")));
#ifndef Q_OS_WIN // POSIX modes; a Windows file's access is its folder's ACL
        // In QFileDevice's flags 0x0070 is the group and 0x0007 everyone else. Mode 0644 would
        // leave 0x0044 and fail; 0600 leaves 0.
        QCOMPARE(QFile::permissions(path) & 0x0077, QFileDevice::Permissions());
#endif
        store.clear();
        QVERIFY(!store.contains(QStringLiteral("language")));
    }

    void reachability_data()
    {
        QTest::addColumn<bool>("panelResolves");
        QTest::addColumn<bool>("panelFails");
        QTest::addColumn<bool>("probeResolves");
        QTest::addColumn<bool>("network");
        QTest::addColumn<bool>("panelReachable");
        QTest::addColumn<int>("lookups");
        QTest::newRow("panel resolves") << true << false << true << true << true << 1;
        // Neither failed nor resolved: the resolver returns an empty HostLookup{}. No error alone
        // must not count as reachable, so the probe host is asked as second lookup.
        QTest::newRow("panel has no address, network works")
            << false << false << true << true << false << 2;
        QTest::newRow("panel name unknown, network works")
            << false << true << true << true << false << 2;
        QTest::newRow("no network at all") << false << true << false << false << false << 2;
    }

    void reachability()
    {
        QFETCH(bool, panelResolves);
        QFETCH(bool, panelFails);
        QFETCH(bool, probeResolves);
        QFETCH(int, lookups);
        QStringList asked;
        // The host is taken by value so that it lives in the coroutine's frame; a reference could
        // outlive the caller's string.
        auto resolver = [&](QString host) -> QCoro::Task<HostLookup> {
            asked.append(host);
            if (host == u"panel.example.org")
                co_return panelResolves ? answer(QStringLiteral("192.0.2.10"))
                                        : (panelFails ? notFound() : HostLookup{});
            co_return probeResolves ? answer(QStringLiteral("192.0.2.20")) : notFound();
        };
        NetworkUtils utils(
            QStringLiteral("panel.example.org"), QStringLiteral("probe.example.org"), resolver);
        QTEST(QCoro::waitFor(utils.hasNetworkConnection()), "network");
        // Counted before canReachV2BoardServer() runs, since that call may add to the same list.
        QCOMPARE(asked.size(), lookups);
        QCOMPARE(asked.first(), QStringLiteral("panel.example.org"));
        QTEST(QCoro::waitFor(utils.canReachV2BoardServer()), "panelReachable");
    }

    void systemResolverAnswersLoopbackNames()
    {
        NetworkUtils utils(QStringLiteral("localhost"), QStringLiteral("localhost"));
        QVERIFY(QCoro::waitFor(utils.canReachDomain(QStringLiteral("localhost"))));
        QVERIFY(QCoro::waitFor(utils.canReachDomain(QStringLiteral("127.0.0.1"))));
        QVERIFY(QCoro::waitFor(utils.hasNetworkConnection()));
    }
};

QTEST_GUILESS_MAIN(TestStateUtils)
#include "tst_state_utils.moc"
