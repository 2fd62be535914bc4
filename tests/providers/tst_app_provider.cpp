// The state object against the test panel and a scripted VPN facade.

#include "panel/test_panel.h"
#include "providers/app_provider.h"
#include "services/vpn_service.h"
#include "support/scripted_vpn_service.h"
#include "ui/completion.h"
#include "utils/preferences_store.h"

#include <QLoggingCategory>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorosignal.h>

#include <cstring>
#include <functional>
#include <memory>
#include <new>

/// Something a scripted wait can wait for. (QTimer::timeout carries a private argument that
/// QCoro's signal awaiter binds to a null reference, which UBSan rejects.)
class Gate : public QObject
{
    Q_OBJECT
public:
    // The signal carries no state: an open() with nobody waiting is lost, and a coroutine that
    // starts waiting afterwards needs another one.
    void open() { Q_EMIT opened(); }

Q_SIGNALS:
    void opened();
};

namespace {

// Together with the password below, this is the account used against the panel after init() has
// loaded its demo seed.
const QString kDemoEmail = QStringLiteral("demo@velmora.test");
const QString kDemoPassword = QStringLiteral("demo123456");
constexpr qint64 kHourMs = 3'600'000;

// A global because the message handler is a plain function pointer and cannot carry a test object.
// The test that installs the handler clears the list first.
QStringList g_messages;

// While installed through qInstallMessageHandler() this replaces normal logging, so messages are
// collected here and printed nowhere. Type and context are dropped; tests compare the bare text.
void captureMessages(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_messages.append(message);
}

V2BoardNode cachedNode(const QString &name)
{
    V2BoardNode node;
    node.name = name;
    node.protocol = QStringLiteral("vless");
    node.alterId = QStringLiteral("0");
    node.level = QStringLiteral("0");
    node.url = QStringLiteral("vless://id@127.0.0.1:1#") + name;
    return node;
}

// Produces the text that tests place under cache_nodes_json, one toJson() object per node in list
// order. An empty list gives "[]".
QString nodesJson(const QList<V2BoardNode> &nodes)
{
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const auto &node : nodes)
        array.push_back(node.toJson());
    return QString::fromStdString(array.dump());
}

// An answer with a body and an HTTP status, leaving the fault's kind at its default. With the
// default status of 200 it scripts a successful request with unusual content, such as
// {"data":null}.
TestPanel::Fault respond(QByteArray body, int status = 200)
{
    TestPanel::Fault fault;
    fault.body = std::move(body);
    fault.status = status;
    return fault;
}

// For the case where the client gets no HTTP status at all, as opposed to respond(), where the
// panel answers with an error.
TestPanel::Fault dropConnection()
{
    TestPanel::Fault fault;
    fault.kind = TestPanel::Fault::Kind::Drop;
    return fault;
}

} // namespace

// QCOMPARE calls toString() to print values that differ and releases the result with delete[]. The
// text therefore has to be a qstrdup() copy, not a pointer into the temporary QByteArray.
char *toString(AuthState state)
{
    return qstrdup(statusText(state).toUtf8().constData());
}

// Prints the enumerator's number, which is enough to tell failures apart in a test log. The buffer
// is handed to QTest as above.
char *toString(SignInFailure failure)
{
    return qstrdup(QByteArray::number(int(failure)).constData());
}

char *toString(ThemeMode mode)
{
    return qstrdup(QByteArray::number(int(mode)).constData());
}

// Each test gets a new panel, store, VPN facade and state object from init(). Tests prepare the
// store or panel faults, run one coroutine of the state object to its end with QCoro::waitFor(),
// then check the object, the stored keys, the facade's call list or the requests the panel
// received.
class TestAppProvider : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<TestPanel> m_panel;
    std::unique_ptr<IniPreferencesStore> m_store;
    std::unique_ptr<ScriptedVpnService> m_vpn;
    // The deleter is a std::function so that one member can own either a heap object or one built
    // inside m_poisonable. The two need different ends: delete for the first, a bare destructor
    // call for the second.
    std::unique_ptr<AppProvider, std::function<void(AppProvider *)>> m_app;
    // Storage for a state object that is overwritten once destroyed: a coroutine that resumes
    // into it afterwards crashes at once, with or without AddressSanitizer.
    alignas(AppProvider) std::byte m_poisonable[sizeof(AppProvider)];
    // The state object's clock in milliseconds. It stands still during a test, so an age computed
    // from it is exact and the 24 hour limit can be tested on its boundary.
    qint64 m_now = 1'800'000'000'000;
    bool m_networkUp = true;
    bool m_holdLookups = false; // lookups wait for m_lookupGate and then find no address
    Gate m_lookupGate;
    // Numbers the preference files in the shared temporary directory, so that no test reads what
    // an earlier one stored.
    int m_storeCounter = 0;
    // Copied into the dependencies by makeApp(), so a change takes effect only with the next
    // makeApp(). The clock, m_networkUp and m_holdLookups are read through the captured this at
    // each call and can be changed while the state object lives.
    int m_autoConnectDelayMs = 0;

    AppProvider &app() { return *m_app; }
    PreferencesStore &store() { return *m_store; }
    TestPanel &panel() { return *m_panel; }

    enum class Storage { Heap, Poisoned };

    // Wires a state object to the current panel, store and facade. The store and the facade are
    // passed as raw pointers and stay owned by the fixture, so they have to exist before this call
    // and outlive the object. Calling it again replaces the object that init() made.
    void makeApp(Storage storage = Storage::Heap)
    {
        AppProvider::Dependencies deps;
        deps.settings = DeploymentSettings::defaults();
        deps.settings.panelHost = m_panel->panelHost();
        deps.store = m_store.get();
        deps.vpnService = m_vpn.get();
        deps.clock = [this] { return m_now; };
        deps.autoConnectDelayMs = m_autoConnectDelayMs;
        // Stands in for a DNS lookup with three outcomes: one local address when the network is
        // up, a socket failure when it is down, or a wait on the gate. The local address is enough
        // to count as reachable; nothing outside the machine is contacted.
        deps.resolver = [this](QString) -> QCoro::Task<HostLookup> {
            HostLookup lookup;
            if (m_holdLookups) {
                // A coroutine lambda reaches its captures through the closure object, which may be
                // gone when the gate opens. After this wait the code touches just the local
                // lookup, which lives in the coroutine frame.
                co_await qCoro(&m_lookupGate, &Gate::opened);
                co_return lookup;
            }
            if (m_networkUp)
                lookup.addresses.append(QHostAddress::LocalHost);
            else
                lookup.failure = HostLookup::Failure::Socket;
            co_return lookup;
        };
        if (storage == Storage::Heap) {
            m_app = {new AppProvider(deps), [](AppProvider *app) { delete app; }};
            return;
        }
        // Placement new puts the object into the fixture's buffer, and the deleter runs the
        // destructor by hand before filling the bytes with 0xa5. The memory stays allocated, so a
        // late access reads garbage pointers instead of values that still look plausible. The
        // object owned before is destroyed by its own deleter during this assignment, after the
        // new one has been constructed.
        m_app = {new (m_poisonable) AppProvider(deps), [](AppProvider *app) {
                     app->~AppProvider();
                     std::memset(static_cast<void *>(app), 0xa5, sizeof(AppProvider));
                 }};
    }

    // Puts a sign-in into the store as an earlier run would have left it. It has to use the same
    // key and salt as makeApp()'s settings, or the state object could not read the value back.
    // Call it before initialize() or restoreSession(), and while the panel exists, since the panel
    // supplies the value.
    void storeSignIn()
    {
        SecureStorage secure(store(), DeploymentSettings::defaults().secureStorageKey,
            DeploymentSettings::defaults().secureStorageSalt);
        secure.saveSecureData(QStringLiteral("auth_data"), panel().authDataFor(kDemoEmail));
    }

    // A failing QVERIFY leaves this helper alone, not the test that called it. The failure is
    // still recorded, but the caller's next lines run without a sign-in.
    void signIn() { QVERIFY(QCoro::waitFor(app().login(kDemoEmail, kDemoPassword))); }

    // Names in list order, so comparing two results detects a reordered list as well as a changed
    // one.
    QStringList nodeNames() const
    {
        QStringList names;
        for (const auto &node : m_app->nodes())
            names.append(node.name);
        return names;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Debug output of these categories may be filtered out by default. The auto-connect test
        // recognises the check that stopped it by its log line, so the lines have to reach the
        // message handler.
        QLoggingCategory::setFilterRules(QStringLiteral("velmora.*.debug=true"));
    }

    // The order matters: the panel has to be listening before makeApp() asks it for its host, and
    // the store and facade have to exist before their pointers are handed over. The switches are
    // reset before makeApp() because the delay is copied there.
    void init()
    {
        m_panel = std::make_unique<TestPanel>();
        QVERIFY(m_panel->loadDemoSeed());
        QVERIFY(m_panel->listen());
        // Changes reach the file only when the state object asks for it (or the store goes).
        m_store = std::make_unique<IniPreferencesStore>(
            m_dir.filePath(QStringLiteral("prefs-%1.ini").arg(++m_storeCounter)), 60'000);
        m_vpn = std::make_unique<ScriptedVpnService>();
        m_networkUp = true;
        m_holdLookups = false;
        m_autoConnectDelayMs = 0;
        makeApp();
    }

    // The state object goes first because it holds raw pointers to the facade and the store, and
    // its destructor may still use them. The store goes before the panel but after its last user.
    // Resetting a pointer that a test has already emptied does nothing.
    void cleanup()
    {
        m_app.reset();
        m_vpn.reset();
        m_store.reset();
        m_panel.reset();
    }

    // The command line prints these; they come from the meta-object, so a renamed enumeration
    // or namespace would change them.
    void authStateTexts_data()
    {
        // AuthState is passed as a column type of its own, so the rows name enumerators and do not
        // depend on their numeric values.
        QTest::addColumn<AuthState>("state");
        QTest::addColumn<QString>("text");
        QTest::newRow("unknown") << AuthState::unknown << "AuthState.unknown";
        QTest::newRow("authenticating") << AuthState::authenticating << "AuthState.authenticating";
        QTest::newRow("authenticated") << AuthState::authenticated << "AuthState.authenticated";
        QTest::newRow("unauthenticated")
            << AuthState::unauthenticated << "AuthState.unauthenticated";
    }

    void authStateTexts()
    {
        QFETCH(AuthState, state);
        QFETCH(QString, text);
        QCOMPARE(statusText(state), text);
    }

    // With no stored values, initialize() settles on the system theme and English, writes
    // vpn_connected as false and ends signed out. The first notification still shows the unknown
    // state, so theme and language can be drawn before the sign-in question is decided.
    void startFromAnEmptyStore()
    {
        QList<AuthState> seen;
        connect(m_app.get(), &AppProvider::changed, this, [&] { seen.append(app().authState()); });
        QCOMPARE(app().language(),
            QStringLiteral("zh")); // construction default, before the first notification
        QCoro::waitFor(app().initialize());
        QCOMPARE(app().themeMode(), ThemeMode::system);
        QCOMPARE(app().language(), QStringLiteral("en"));
        QCOMPARE(store().getBool(QStringLiteral("vpn_connected")), std::optional<bool>(false));
        QCOMPARE(app().authState(), AuthState::unauthenticated);
        QVERIFY(seen.size() >= 2);
        QCOMPARE(seen.first(), AuthState::unknown);
        QVERIFY(panel().requests().isEmpty()); // nothing stored: no panel request at all
    }

    // theme_mode decides whenever it is present, even with a value nobody knows: "sepia" gives
    // system although dark_mode is true. dark_mode counts only without theme_mode, and its false
    // means system, not light.
    void themeAndLanguageFromTheStore_data()
    {
        QTest::addColumn<QString>("themeMode"); // "-" absent
        QTest::addColumn<QString>("darkMode"); // "-" absent
        QTest::addColumn<int>("expected");
        QTest::newRow("dark_mode true") << "-"
                                        << "true" << int(ThemeMode::dark);
        QTest::newRow("dark_mode false") << "-"
                                         << "false" << int(ThemeMode::system);
        QTest::newRow("system wins over dark_mode") << "system"
                                                    << "true" << int(ThemeMode::system);
        QTest::newRow("light") << "light"
                               << "-" << int(ThemeMode::light);
        QTest::newRow("unknown value") << "sepia"
                                       << "true" << int(ThemeMode::system);
    }

    // The values are stored after makeApp() has run in init(), which works because the state
    // object reads them in initialize() and not in its constructor.
    void themeAndLanguageFromTheStore()
    {
        QFETCH(QString, themeMode);
        QFETCH(QString, darkMode);
        if (themeMode != u"-")
            store().setValue(QStringLiteral("theme_mode"), themeMode);
        if (darkMode != u"-")
            store().setValue(QStringLiteral("dark_mode"), darkMode == u"true");
        store().setValue(QStringLiteral("language"), QStringLiteral("xx"));
        QCoro::waitFor(app().initialize());
        QTEST(int(app().themeMode()), "expected");
        QCOMPARE(app().language(), QStringLiteral("xx")); // taken unchanged
    }

    // Chinese is sent as no language value, and the other languages here all become en-US. In the
    // first row nothing is stored, so the start-up request uses the English default and carries
    // en-US; after setLanguage("zh") the next request has an empty value.
    void panelRequestsFollowTheLanguage_data()
    {
        QTest::addColumn<QString>("stored"); // "-" absent
        QTest::addColumn<QString>("chosen"); // by setLanguage afterwards
        QTest::addColumn<QByteArray>("atStart"); // Content-Language of the start-up check
        QTest::addColumn<QByteArray>("afterwards");
        QTest::newRow("nothing stored, then Chinese")
            << "-"
            << "zh" << QByteArray("en-US") << QByteArray();
        QTest::newRow("Chinese, then Thai") << "zh"
                                            << "th" << QByteArray() << QByteArray("en-US");
        QTest::newRow("Vietnamese, then Lao") << "vi"
                                              << "lo" << QByteArray("en-US") << QByteArray("en-US");
    }

    void panelRequestsFollowTheLanguage()
    {
        QFETCH(QString, stored);
        QFETCH(QString, chosen);
        QFETCH(QByteArray, atStart);
        QFETCH(QByteArray, afterwards);
        storeSignIn();
        if (stored != u"-")
            store().setValue(QStringLiteral("language"), stored);
        // "none" keeps a request that was never made apart from one that arrived without the
        // header, which reads as an empty value and is what the Chinese rows expect.
        const auto language = [this](const char *path) {
            const auto request = panel().lastRequest(QString::fromLatin1(path));
            return request ? request->headers.value("content-language") : QByteArray("none");
        };
        // restoreSession() is called without initialize(). The object is constructed with "zh", so
        // the en-US expected in the first row also shows that the stored or default language is
        // applied before the account request goes out.
        QCoro::waitFor(app().restoreSession());
        QCOMPARE(language("/user/info"), atStart);
        QCoro::waitFor(app().setLanguage(chosen));
        QVERIFY(QCoro::waitFor(app().fetchNoticeList()));
        QCOMPARE(language("/user/notice/fetch"), afterwards);
    }

    // Choosing a theme gives exactly one notification, and the new value is already readable
    // during it. Saving theme_mode also removes dark_mode, leaving a single stored source for the
    // theme. Of two language changes in a row, the later one is what stays stored.
    void settersAnnounceFirstThenPersist()
    {
        store().setValue(QStringLiteral("dark_mode"), true);
        QList<ThemeMode> seen;
        connect(m_app.get(), &AppProvider::changed, this, [&] { seen.append(app().themeMode()); });
        QCoro::waitFor(app().setThemeMode(ThemeMode::light));
        QCOMPARE(seen.size(), 1);
        QVERIFY(seen.first() == ThemeMode::light);
        QCOMPARE(store().getString(QStringLiteral("theme_mode")),
            std::optional<QString>(QStringLiteral("light")));
        QVERIFY(!store().contains(QStringLiteral("dark_mode")));
        QCoro::waitFor(app().setLanguage(QStringLiteral("th")));
        QCoro::waitFor(app().setLanguage(QStringLiteral("vi")));
        QCOMPARE(store().getString(QStringLiteral("language")),
            std::optional<QString>(QStringLiteral("vi")));
    }

    // The facade reports a running core at start-up. initialize() takes that over as the
    // connection state and writes it to the store, without a connectVpn() call.
    void aCoreFromAnEarlierRunCountsAsConnected()
    {
        m_vpn->runningAtStart = true;
        QCoro::waitFor(app().initialize());
        QVERIFY(app().isVpnConnected());
        QCOMPARE(store().getBool(QStringLiteral("vpn_connected")), std::optional<bool>(true));
    }

    // With both credentials stored, the authorization header is auth_data exactly as the panel
    // issued it, with no prefix, and the stale token is ignored. The start then loads account and
    // nodes as a fresh sign-in would.
    void storedSignInAuthDataWins()
    {
        storeSignIn();
        SecureStorage secure(store(), DeploymentSettings::defaults().secureStorageKey,
            DeploymentSettings::defaults().secureStorageSalt);
        secure.saveSecureData(QStringLiteral("auth_token"), QStringLiteral("stale-token"));
        QCoro::waitFor(app().initialize());
        QCOMPARE(app().authState(), AuthState::authenticated);
        QCOMPARE(
            app().panelClient().authorizationHeader(), panel().authDataFor(kDemoEmail).toUtf8());
        QVERIFY(app().user());
        QCOMPARE(app().user()->email, kDemoEmail);
        QVERIFY(app().nodes().size() >= 3);
        // The account answer has no plan name: it was resolved through the subscription.
        QVERIFY(app().user()->planName != QStringLiteral("无套餐"));
        QVERIFY(!app().user()->planName.isEmpty());
        // The cached account has to hold the resolved plan name as well. Caching the raw account
        // answer would lose the name at the next start from the cache.
        QVERIFY(
            store().getString(QStringLiteral("cache_user_json"))->contains(app().user()->planName));
        QVERIFY(store().getInt(QStringLiteral("cache_timestamp")));
    }

    // auth_token is sent with a "Bearer " prefix, while auth_data goes out unchanged. A refusal at
    // start removes both credentials but leaves last_node_url, in contrast to logout(), which
    // removes that too.
    void storedTokenAloneGoesOutAsBearer()
    {
        SecureStorage secure(store(), DeploymentSettings::defaults().secureStorageKey,
            DeploymentSettings::defaults().secureStorageSalt);
        secure.saveSecureData(QStringLiteral("auth_token"), QStringLiteral("tok"));
        secure.saveSecureData(QStringLiteral("auth_data"), QString());
        store().setValue(QStringLiteral("last_node_url"), QStringLiteral("vless://kept"));
        QCoro::waitFor(app().initialize());
        const auto request = panel().lastRequest(QStringLiteral("/user/info"));
        QVERIFY(request);
        QCOMPARE(request->headers.value("authorization"), QByteArray("Bearer tok"));
        // The panel refuses a Bearer value: the sign-in is cleared, the last node is kept.
        QCOMPARE(app().authState(), AuthState::unauthenticated);
        QVERIFY(!store().contains(QStringLiteral("secure_auth_token")));
        QVERIFY(!store().contains(QStringLiteral("secure_auth_data")));
        QVERIFY(store().contains(QStringLiteral("last_node_url")));
    }

    // Only 401 and 403 count as the panel rejecting the credential. A 500, a lost connection or a
    // success without an account says nothing about it, so those starts continue offline with the
    // sign-in kept. The age of the cache decides just whether nodes are shown, not whether the
    // user stays signed in.
    void onlyARefusalAtStartSignsOut_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("cacheFresh");
        QTest::addColumn<bool>("keepsSignIn");
        QTest::newRow("server error") << "500" << true << true;
        QTest::newRow("connection dropped") << "drop" << true << true;
        QTest::newRow("panel not running") << "down" << true << true;
        QTest::newRow("success without an account") << "no data" << true << true;
        QTest::newRow("down with an expired cache") << "down" << false << true;
        QTest::newRow("403 refuses") << "403" << true << false;
        QTest::newRow("401 refuses") << "401" << true << false;
    }

    void onlyARefusalAtStartSignsOut()
    {
        QFETCH(QString, answer);
        QFETCH(bool, cacheFresh);
        QFETCH(bool, keepsSignIn);
        storeSignIn();
        const auto cached = cachedNode("cached");
        // Stale means 25 hours, which is 90'000'000 ms before m_now and past the 24 hour lifetime.
        // Fresh means stored at this very moment.
        store().setValue(
            QStringLiteral("cache_timestamp"), m_now - (cacheFresh ? 0 : 25 * kHourMs));
        store().setValue(QStringLiteral("cache_nodes_json"), nodesJson({cached}));
        store().setValue(QStringLiteral("last_node_url"), cached.url);
        const auto info = QStringLiteral("/user/info");
        // Destroying the panel leaves nothing listening at the address the state object already
        // holds. From here on panel() must not be used in this row, which is why storeSignIn() ran
        // earlier.
        if (answer == u"down")
            m_panel.reset();
        else if (answer == u"drop")
            panel().setFault(info, dropConnection());
        else if (answer == u"no data")
            panel().setFault(info, respond(R"({"data":null})"));
        else
            panel().setFault(info, respond(R"({"message":"token is error"})", answer.toInt()));

        QCoro::waitFor(app().initialize());
        QCOMPARE(
            app().authState(), keepsSignIn ? AuthState::authenticated : AuthState::unauthenticated);
        // A kept sign-in goes together with the offline flag and untouched cache keys, even when
        // the cache has expired. A refusal removes credential, cached nodes and timestamp
        // together.
        QCOMPARE(app().isOffline(), keepsSignIn);
        QCOMPARE(store().contains(QStringLiteral("secure_auth_data")), keepsSignIn);
        QCOMPARE(store().contains(QStringLiteral("cache_nodes_json")), keepsSignIn);
        QCOMPARE(store().contains(QStringLiteral("cache_timestamp")), keepsSignIn);
        if (!keepsSignIn) {
            QVERIFY(app().nodes().isEmpty());
            return;
        }
        // The screens show why, and the cached nodes stay usable while the cache is fresh.
        QVERIFY(!app().errorMessage().isEmpty());
        QCOMPARE(nodeNames(), cacheFresh ? QStringList{"cached"} : QStringList{});
        QCOMPARE(app().selectedNode().has_value(), cacheFresh);
        // Connecting from the cached node also works in the row whose panel is gone, so it depends
        // on the node alone and not on an answer from the panel.
        if (cacheFresh) {
            QVERIFY(QCoro::waitFor(app().connectVpn()));
            QCOMPARE(m_vpn->calls.last(), QStringLiteral("connect cached"));
        }
    }

    // A refresh while offline repeats the account check before it counts as loaded. If the panel
    // is back, its list replaces the cached one and the error text is cleared; another 500 changes
    // nothing; a 403 now signs out just as it would have at start.
    void anOfflineStartAsksThePanelAgainOnRefresh_data()
    {
        QTest::addColumn<QString>("then"); // what the panel does at the refresh
        QTest::newRow("back") << "back";
        QTest::newRow("still failing") << "500";
        QTest::newRow("refuses") << "403";
    }

    void anOfflineStartAsksThePanelAgainOnRefresh()
    {
        QFETCH(QString, then);
        storeSignIn();
        store().setValue(QStringLiteral("cache_timestamp"), m_now);
        store().setValue(QStringLiteral("cache_nodes_json"), nodesJson({cachedNode("cached")}));
        const auto info = QStringLiteral("/user/info");
        // A 500 puts the start into offline mode without touching the sign-in, which is the state
        // each row begins from.
        panel().setFault(info, respond("{}", 500));
        QCoro::waitFor(app().initialize());
        QVERIFY(app().isOffline());

        panel().clearFaults();
        if (then != u"back")
            panel().setFault(info, respond(R"({"message":"x"})", then.toInt()));
        // The return value is true only in the row where the panel is back. Offline nodes that are
        // still shown do not make the refresh a success.
        const bool loaded = QCoro::waitFor(app().refreshNodes());
        QCOMPARE(loaded, then == u"back");
        if (then == u"back") {
            QVERIFY(!app().isOffline());
            QCOMPARE(app().errorMessage(), QString());
            QVERIFY(app().nodes().size() >= 3);
            QVERIFY(!nodeNames().contains(QStringLiteral("cached")));
        } else if (then == u"500") {
            QVERIFY(app().isOffline());
            QVERIFY(!app().errorMessage().isEmpty());
            QCOMPARE(nodeNames(), QStringList{"cached"});
            QCOMPARE(app().authState(), AuthState::authenticated);
            QVERIFY(store().contains(QStringLiteral("secure_auth_data")));
        } else {
            QCOMPARE(app().authState(), AuthState::unauthenticated);
            QVERIFY(app().nodes().isEmpty());
            QVERIFY(!store().contains(QStringLiteral("secure_auth_data")));
        }
    }

    // The cache is valid while its age is below 24 hours, so 86'340'000 ms still loads and
    // 86'400'000 ms does not. A timestamp one hour ahead, as after a clock change, gives a
    // negative age and counts as fresh.
    void cacheLifetime_data()
    {
        QTest::addColumn<qint64>("age");
        QTest::addColumn<bool>("loaded");
        QTest::newRow("23h59m") << 24 * kHourMs - 60'000 << true;
        QTest::newRow("exactly 24h") << 24 * kHourMs << false;
        QTest::newRow("in the future") << -kHourMs << true;
    }

    void cacheLifetime()
    {
        QFETCH(qint64, age);
        QFETCH(bool, loaded);
        storeSignIn();
        const auto cached = QList<V2BoardNode>{cachedNode("cached-a"), cachedNode("cached-b")};
        store().setValue(QStringLiteral("cache_nodes_json"), nodesJson(cached));
        store().setValue(QStringLiteral("cache_timestamp"), m_now - age);
        store().setValue(QStringLiteral("last_node_url"), cached[1].url);
        bool sawCached = false;
        bool selectedCached = false;
        // The cached list exists only until the panel's list replaces it, so it can be seen in a
        // notification but not after initialize() has returned. The remembered node is the second
        // one, which tells a match by URL from a default to the first.
        connect(m_app.get(), &AppProvider::changed, this, [&] {
            if (!app().nodes().isEmpty() && app().nodes().first().name == u"cached-a") {
                sawCached = true;
                selectedCached = app().selectedNode() && app().selectedNode()->name == u"cached-b";
            }
        });
        QCoro::waitFor(app().initialize());
        QCOMPARE(sawCached, loaded);
        QCOMPARE(selectedCached, loaded);
        QCOMPARE(app().authState(), AuthState::authenticated);
        // The fresh list replaced the cached one; the remembered node is not in it any more.
        QVERIFY(!nodeNames().contains(QStringLiteral("cached-a")));
        // The selection made from the cache survives the new list although that list lacks the
        // node. With an expired cache the remembered URL finds no match anywhere and nothing is
        // selected.
        QCOMPARE(app().selectedNode().has_value(), loaded);
    }

    // A remembered URL that neither the cache nor the panel's list contains leaves the selection
    // empty. There is no fallback to the first node.
    void rememberedNodeMissingFromTheCache()
    {
        storeSignIn();
        store().setValue(QStringLiteral("cache_nodes_json"), nodesJson({cachedNode("x")}));
        store().setValue(QStringLiteral("cache_timestamp"), m_now);
        store().setValue(QStringLiteral("last_node_url"), QStringLiteral("vless://elsewhere"));
        QCoro::waitFor(app().initialize());
        QVERIFY(!app().selectedNode());
    }

    // The name comes from the subscription if its plan id equals the account's as a number: 5
    // matches 5, but the text "5" does not. Without a match the plan list is asked, and if that
    // brings no name either, the text for "no plan" is used. A plan id of 0 skips both requests.
    void planNameResolution_data()
    {
        QTest::addColumn<QByteArray>("info");
        QTest::addColumn<QByteArray>("subscribe");
        QTest::addColumn<QString>("planName");
        QTest::addColumn<bool>("asksForPlans");
        const QByteArray info5
            = R"({"data":{"email":"demo@velmora.test","plan_id":5,"expired_at":null}})";
        QTest::newRow("from the subscription")
            << info5 << QByteArray(R"({"data":{"plan":{"id":5,"name":"Pro"}}})") << "Pro" << false;
        QTest::newRow("text id never matches")
            << info5 << QByteArray(R"({"data":{"plan":{"id":"5","name":"Pro"}}})") << "无套餐"
            << true;
        QTest::newRow("no plan anywhere")
            << info5 << QByteArray(R"({"data":{"plan":null}})") << "无套餐" << true;
        QTest::newRow("plan id 0 asks nothing")
            << QByteArray(R"({"data":{"email":"demo@velmora.test","plan_id":0}})")
            << QByteArray("{}") << "无套餐" << false;
    }

    void planNameResolution()
    {
        QFETCH(QByteArray, info);
        QFETCH(QByteArray, subscribe);
        QFETCH(QString, planName);
        QFETCH(bool, asksForPlans);
        // The sign-in comes before the faults because it loads the account itself. Its requests
        // are then cleared, so the checks below see just those made by refreshUserInfo().
        signIn();
        panel().setFault(QStringLiteral("/user/info"), respond(info));
        panel().setFault(QStringLiteral("/user/getSubscribe"), respond(subscribe));
        panel().clearRequests();
        QCoro::waitFor(app().refreshUserInfo());
        QCOMPARE(app().user()->planName, planName);
        QCOMPARE(panel().lastRequest(QStringLiteral("/user/plan/fetch")).has_value(), asksForPlans);
        // The expectation hangs on the row's name: only the plan id 0 row contains "id 0".
        // Renaming that row would change what is checked here.
        const bool planIdZero = QByteArray(QTest::currentDataTag()).contains("id 0");
        QCOMPARE(
            panel().lastRequest(QStringLiteral("/user/getSubscribe")).has_value(), !planIdZero);
        // Reads the cache back through the parser instead of searching its text, so the resolved
        // name is shown to survive being written and read.
        const auto cached = V2BoardUser::fromJson(
            Json::parse(store().getString(QStringLiteral("cache_user_json"))->toStdString()));
        QVERIFY(cached);
        QCOMPARE(cached->planName, planName);
    }

    // The login ends with auth_data stored in its encrypted entry alone; no token entry and no
    // plain auth_data key appear. Several notifications are expected because the busy flag, the
    // state and the loaded data change one after another.
    void loginStoresOnlyTheCredentialItUsed()
    {
        QSignalSpy changes(m_app.get(), &AppProvider::changed);
        signIn();
        QCOMPARE(app().authState(), AuthState::authenticated);
        QVERIFY(store().contains(QStringLiteral("secure_auth_data")));
        QVERIFY(!store().contains(QStringLiteral("secure_auth_token")));
        QVERIFY(!store().contains(QStringLiteral("auth_data"))); // never in the clear
        QVERIFY(!app().isLoading());
        QVERIFY(app().nodes().size() >= 3);
        QVERIFY(changes.count() > 3);
        QCOMPARE(app().lastSignInFailure(), SignInFailure::None);
    }

    // A crash while the store holds changes back must neither lose a sign-in nor bring a
    // signed-out one back.
    void signInAndSignOutReachTheDiskAtOnce()
    {
        // Reads the file through a QSettings of its own. Asking the store would prove nothing,
        // since its answers include changes it still holds back for up to the 60 seconds set in
        // init().
        const auto onDisk = [this](const char *key) {
            return QSettings(store().location(), QSettings::IniFormat)
                .contains(QString::fromLatin1(key));
        };
        signIn();
        QVERIFY(onDisk("secure_auth_data"));
        QCoro::waitFor(app().logout());
        QVERIFY(!onDisk("secure_auth_data"));
        QVERIFY(!onDisk("cache_nodes_json"));
    }

    // Refused means that the panel answered, even if with status 500, and Unreachable that no
    // answer came. A message inside a successful answer is shown as it is, while failed requests
    // get a prefix. For lost connections just the prefix is fixed, as the rest is the network
    // layer's own text.
    void loginFailures_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("transport"); // "", or "drop"/"hang": the panel cannot answer
        QTest::addColumn<QByteArray>("fault");
        QTest::addColumn<QString>("error"); // ending in ": " when only its start is fixed
        QTest::addColumn<SignInFailure>("failure");
        QTest::newRow("wrong password")
            << "wrong-one" << QString() << QByteArray()
            << "登录失败: 服务器返回状态码 500: 邮箱或密码错误" << SignInFailure::Refused;
        QTest::newRow("success without data")
            << kDemoPassword << QString() << QByteArray(R"({"data":null,"message":"需要验证"})")
            << "需要验证" << SignInFailure::Refused;
        QTest::newRow("connection closed without an answer")
            << kDemoPassword << "drop" << QByteArray()
            << "登录失败: " << SignInFailure::Unreachable;
        QTest::newRow("no answer in time") << kDemoPassword << "hang" << QByteArray()
                                           << "登录失败: " << SignInFailure::Unreachable;
    }

    void loginFailures()
    {
        QFETCH(QString, password);
        QFETCH(QString, transport);
        QFETCH(QByteArray, fault);
        QFETCH(QString, error);
        QFETCH(SignInFailure, failure);
        const auto path = QStringLiteral("/passport/auth/login");
        if (!fault.isEmpty())
            panel().setFault(path, respond(fault));
        // Drop closes the connection, while Hang keeps it open without answering. Hang would end
        // only at the client's time limit, so the limits are cut to keep the row short. They also
        // stay in force for the second login below.
        if (!transport.isEmpty()) {
            TestPanel::Fault silent;
            silent.kind = transport == u"drop" ? TestPanel::Fault::Kind::Drop
                                               : TestPanel::Fault::Kind::Hang;
            panel().setFault(path, silent);
            app().panelClient().setTimeouts({300, 300, 1000});
        }
        QVERIFY(!QCoro::waitFor(app().login(kDemoEmail, password)));
        if (error.endsWith(u": "))
            QVERIFY2(app().errorMessage().startsWith(error), qPrintable(app().errorMessage()));
        else
            QCOMPARE(app().errorMessage(), error);
        QCOMPARE(app().lastSignInFailure(), failure);
        // The state returns to unknown, where it was before the attempt, because initialize() has
        // not run in this test. A failed login does not turn it into unauthenticated.
        QCOMPARE(app().authState(), AuthState::unknown);
        QVERIFY(!app().isLoading());

        // The next attempt starts afresh.
        panel().clearFaults();
        QVERIFY(QCoro::waitFor(app().login(kDemoEmail, kDemoPassword)));
        QCOMPARE(app().lastSignInFailure(), SignInFailure::None);
    }

    // The busy flag belongs to every operation that set it: a connect that ends while a redeem
    // still waits leaves it set, and the redeem's end clears it.
    void overlappingOperationsShareTheBusyFlag()
    {
        // A connect needs a selected node, and the nodes come with the sign-in.
        signIn();
        app().selectNode(app().nodes().first());
        TestPanel::Fault slow;
        slow.kind = TestPanel::Fault::Kind::Delay;
        // The delay has to outlast the scripted connect. If the redeem ended first, the second
        // isLoading() check would no longer test an overlap.
        slow.delayMs = 300;
        panel().setFault(QStringLiteral("/user/redeemgiftcard"), slow);
        // A QCoro task runs at once up to its first wait, so the flag is already set when the call
        // returns. The task is kept to be awaited later.
        auto redeem = app().redeemGiftCard(QStringLiteral("NOPE"));
        QVERIFY(app().isLoading());
        QVERIFY(QCoro::waitFor(app().connectVpn()));
        QVERIFY(app().isLoading());
        QCoro::waitFor(std::move(redeem));
        QVERIFY(!app().isLoading());
    }

    // A logout with a running connection makes exactly one facade call, a disconnect, and then
    // empties user, nodes and selection. Clearing the call list beforehand keeps the connect out
    // of the comparison.
    void logoutWhileConnectedDisconnectsFirst()
    {
        signIn();
        app().selectNode(app().nodes().first());
        QVERIFY(QCoro::waitFor(app().connectVpn()));
        m_vpn->calls.clear();
        QCoro::waitFor(app().logout());
        QCOMPARE(m_vpn->calls, QStringList{"disconnect"});
        QCOMPARE(app().authState(), AuthState::unauthenticated);
        QVERIFY(!app().user());
        QVERIFY(app().nodes().isEmpty());
        QVERIFY(!app().selectedNode());
        // Both the encrypted entries and their plain names are checked, so that no form of the
        // credential is left behind.
        for (const auto *key : {"secure_auth_data", "secure_auth_token", "auth_data", "auth_token",
                 "last_node_url", "cache_user_json", "cache_nodes_json"})
            QVERIFY2(!store().contains(QString::fromLatin1(key)), key);
        // The timestamp stays after a logout, unlike after a refusal at start, which removes it.
        // The cached nodes it belonged to are gone, so it has nothing left to vouch for.
        QVERIFY(store().contains(QStringLiteral("cache_timestamp")));
    }

    // The code has to be requested first, because the panel hands out through lastEmailCode() what
    // it would have mailed. A missing invitation code is sent as an empty text, not left out. The
    // second attempt repeats the address with a made-up code and has to fail with a message.
    void registration()
    {
        const auto email = QStringLiteral("fresh@velmora.test");
        QVERIFY(QCoro::waitFor(app().sendEmailCode(email)));
        QVERIFY(QCoro::waitFor(app().registerAccount(
            email, QStringLiteral("password123"), panel().lastEmailCode(email), QString())));
        const auto raw = panel().lastRequest(QStringLiteral("/passport/auth/register"))->body;
        QVERIFY(raw.contains(R"("invite_code":"")"));
        QCOMPARE(app().authState(), AuthState::unknown); // registering does not sign in
        QVERIFY(!QCoro::waitFor(app().registerAccount(
            email, QStringLiteral("password123"), QStringLiteral("000000"), QString())));
        QVERIFY(!app().errorMessage().isEmpty());
    }

    void redeemKeepsTheResultAndReloads()
    {
        // The first redeem is answered with false and an empty message, and both the result and
        // the error text stay empty; no replacement text is invented. After the successful one,
        // new account and subscription requests show that the credit is reloaded.
        signIn();
        panel().setFault(
            QStringLiteral("/user/redeemgiftcard"), respond(R"({"data":false,"message":""})"));
        auto result = QCoro::waitFor(app().redeemGiftCard(QStringLiteral("X")));
        QVERIFY(!result.success);
        QCOMPARE(app().errorMessage(), QString());
        QCOMPARE(result.message, QString());
        panel().clearFaults();
        // Without this the requests made by the sign-in would satisfy the two checks at the end.
        panel().clearRequests();
        result = QCoro::waitFor(app().redeemGiftCard(QStringLiteral("VELMORA30")));
        QVERIFY2(result.success, qPrintable(result.message));
        QVERIFY(panel().lastRequest(QStringLiteral("/user/info")));
        QVERIFY(panel().lastRequest(QStringLiteral("/api/v1/client/subscribe")));
    }

    // Selection is followed by URL across refreshes. The list shrinks from the seed's nodes to one
    // and then to none, and the selected node outlives its removal from the list.
    void refreshKeepsOrLosesTheRememberedNode()
    {
        signIn();
        // The second node is taken so that cutting the subscription down to the first one removes
        // it. It is a copy, since the refreshes replace the list it came from.
        const auto remembered = app().nodes().at(1);
        app().selectNode(remembered);
        QCOMPARE(store().getString(QStringLiteral("last_node_url")),
            std::optional<QString>(remembered.url));
        // Still there: the fresh object is selected.
        QCoro::waitFor(app().refreshNodes());
        QCOMPARE(app().selectedNode()->url, remembered.url);
        // Gone from the subscription: the old object stays selected.
        panel().setSubscriptionLinks(kDemoEmail, {app().nodes().first().url});
        QCoro::waitFor(app().refreshNodes());
        QCOMPARE(app().nodes().size(), 1);
        QCOMPARE(app().selectedNode()->url, remembered.url);
        // An empty subscription still notifies and caches "[]".
        panel().setSubscriptionLinks(kDemoEmail, {});
        QSignalSpy changes(m_app.get(), &AppProvider::changed);
        // An empty subscription is a successful refresh: it returns true, empties the list and
        // overwrites the cache. A failed download, by contrast, must leave both alone.
        QVERIFY(QCoro::waitFor(app().refreshNodes()));
        QVERIFY(app().nodes().isEmpty());
        QCOMPARE(store().getString(QStringLiteral("cache_nodes_json")),
            std::optional<QString>(QStringLiteral("[]")));
        QVERIFY(changes.count() >= 1);
    }

    // Loading nodes takes two requests, first for the subscription address and then for its
    // content. The rows break either step.
    void aFailedDownloadIsNotAnEmptySubscription_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("drop");
        QTest::newRow("download answers 500") << "/api/v1/client/subscribe" << false;
        QTest::newRow("download dropped") << "/api/v1/client/subscribe" << true;
        QTest::newRow("address request answers 500") << "/user/getSubscribe" << false;
    }

    void aFailedDownloadIsNotAnEmptySubscription()
    {
        QFETCH(QString, path);
        QFETCH(bool, drop);
        signIn();
        // List and cache text are captured before the fault is set and have to be identical
        // afterwards. Treating the failure as an empty list would wipe the nodes a user can still
        // connect with.
        const auto before = nodeNames();
        const auto cacheBefore = store().getString(QStringLiteral("cache_nodes_json"));
        QVERIFY(before.size() >= 3);
        panel().setFault(path, drop ? dropConnection() : respond("oops", 500));
        QVERIFY(!QCoro::waitFor(app().refreshNodes()));
        QCOMPARE(nodeNames(), before);
        QCOMPARE(store().getString(QStringLiteral("cache_nodes_json")), cacheBefore);
        QVERIFY2(app().errorMessage().startsWith(QStringLiteral("加载节点失败: ")),
            qPrintable(app().errorMessage()));
    }

    void failedListsAreNotEmptyLists_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body"); // empty: the panel answers 500
        QTest::addColumn<int>("expected"); // -1: failure
        const std::pair<const char *, const char *> lists[]{{"plans", "/user/plan/fetch"},
            {"payment methods", "/user/order/getPaymentMethod"}, {"notices", "/user/notice/fetch"},
            {"orders", "/user/order/fetch"}};
        // Each list gets three rows: a 500 is a failure, an empty array is a valid list of size 0,
        // and an object where the array belongs is a failure too. Notices get one more row, since
        // a bare array without the data wrapper is accepted for them.
        for (const auto &[list, path] : lists) {
            QTest::addRow("%s: 500", list) << list << path << QByteArray() << -1;
            QTest::addRow("%s: empty", list) << list << path << QByteArray(R"({"data":[]})") << 0;
            QTest::addRow("%s: no list", list)
                << list << path << QByteArray(R"({"data":{}})") << -1;
        }
        QTest::newRow("notices: bare array")
            << "notices"
            << "/user/notice/fetch" << QByteArray(R"([{"title":"T","content":"C"}])") << 1;
    }

    void failedListsAreNotEmptyLists()
    {
        QFETCH(QString, list);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, expected);
        signIn();
        // Orders are loaded before the fault is set, so there is an old list whose survival can be
        // checked at the end.
        QVERIFY(QCoro::waitFor(app().refreshOrders()));
        const auto ordersBefore = app().orders().size();
        QVERIFY(ordersBefore > 0);
        panel().setFault(path, body.isEmpty() ? respond("{}", 500) : respond(body));
        // Maps an optional list to the column's convention: its size, or -1 without a value. An
        // empty list thus stays 0 and cannot be mistaken for a failure.
        const auto size = [](const auto &result) { return result ? int(result->size()) : -1; };
        // A start value that no branch produces and no row expects, so a result that was not
        // assigned cannot pass.
        int got = -2;
        // Plans, payment methods and notices come back as the return value. Orders are kept in the
        // state object, so success is the returned flag and the size is read from orders().
        if (list == u"plans")
            got = size(QCoro::waitFor(app().fetchPlanList()));
        else if (list == u"payment methods")
            got = size(QCoro::waitFor(app().fetchPaymentMethodList()));
        else if (list == u"notices")
            got = size(QCoro::waitFor(app().fetchNoticeList()));
        else
            got = QCoro::waitFor(app().refreshOrders()) ? int(app().orders().size()) : -1;
        QCOMPARE(got, expected);
        if (list == u"orders" && expected < 0)
            QCOMPARE(app().orders().size(), ordersBefore); // a failure keeps the old list
    }

    // The panel answers successfully but without an address. The nodes stay, and the message asks
    // the user to check the subscription instead of reporting a failed download.
    void noSubscriptionAddressKeepsTheList()
    {
        signIn();
        const auto before = nodeNames();
        panel().setFault(
            QStringLiteral("/user/getSubscribe"), respond(R"({"data":{"subscribe_url":null}})"));
        QCoro::waitFor(app().refreshNodes());
        QCOMPARE(nodeNames(), before);
        QCOMPARE(
            app().errorMessage(), QStringLiteral("未能获取到订阅地址，请检查账户是否有有效订阅"));
    }

    // Selecting a node while disconnected just remembers it. Once connected, the same call makes
    // the facade switch to the new node, and the new selection stands even if that switch fails.
    void selectingWhileConnectedSwitches()
    {
        signIn();
        const auto nodes = app().nodes();
        app().selectNode(nodes[0]);
        QVERIFY(m_vpn->calls.filter(QStringLiteral("switch")).isEmpty());
        QVERIFY(QCoro::waitFor(app().connectVpn()));
        QCOMPARE(store().getBool(QStringLiteral("vpn_connected")), std::optional<bool>(true));
        m_vpn->switchResult = false;
        app().selectNode(nodes[1]);
        // selectNode() does not wait for the switch, so the call list is polled.
        QTRY_COMPARE(m_vpn->calls.last(), QStringLiteral("switch ") + nodes[1].name);
        QVERIFY(app().isVpnConnected()); // a failed smooth switch changes nothing
        QCOMPARE(app().selectedNode()->url, nodes[1].url);
    }

    // Goes through the failures in order without any sign-in: no node means the facade is not
    // called at all, a refused connect ends in the failed state with the busy flag cleared, and a
    // refused disconnect has a message of its own.
    void connectAndDisconnectOutcomes()
    {
        QVERIFY(!QCoro::waitFor(app().connectVpn()));
        QCOMPARE(app().errorMessage(), QStringLiteral("请先选择节点"));
        QVERIFY(m_vpn->calls.isEmpty());
        app().selectNode(cachedNode("n1"));
        m_vpn->connectResult = false;
        QVERIFY(!QCoro::waitFor(app().connectVpn()));
        QCOMPARE(app().errorMessage(), QStringLiteral("连接失败"));
        QVERIFY(!app().isLoading());
        QCOMPARE(app().connectionState(), ConnectionState::failed);
        QCOMPARE(app().connectionFailure(), ConnectionFailure::connectFailed);
        m_vpn->disconnectResult = false;
        QVERIFY(!QCoro::waitFor(app().disconnectVpn()));
        QCOMPARE(app().errorMessage(), QStringLiteral("断开连接失败"));
        QCOMPARE(QCoro::waitFor(app().getNodeLatency(cachedNode("n1"))), 42);
    }

    // What counts is whether a core is still running at the end, not whether the last operation
    // succeeded. A failed switch or a refused disconnect that leaves the core alive stays
    // connected; a core that is gone ends in the failed state.
    void connectionFollowsACoreThatEnds_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<bool>("connected"); // afterwards
        QTest::addColumn<ConnectionState>("state");
        QTest::newRow("core ends on its own") << "core ends" << false << ConnectionState::failed;
        QTest::newRow("failed switch that lost the core")
            << "switch loses core" << false << ConnectionState::failed;
        QTest::newRow("failed switch that kept the core")
            << "switch keeps core" << true << ConnectionState::connected;
        // Our own disconnect passes through disconnected; its failure keeps the flag.
        QTest::newRow("own disconnect refused")
            << "refused disconnect" << true << ConnectionState::connected;
    }

    void connectionFollowsACoreThatEnds()
    {
        QFETCH(QString, event);
        QFETCH(bool, connected);
        QFETCH(ConnectionState, state);
        app().selectNode(cachedNode("n1"));
        QVERIFY(QCoro::waitFor(app().connectVpn()));
        QCOMPARE(app().connectionState(), ConnectionState::connected);
        // Attached after the connect, so that both records hold just what the event causes. The
        // signal has to come once for a lost core and not at all otherwise.
        QSignalSpy dropped(m_app.get(), &AppProvider::connectionDropped);
        QList<bool> seen; // the flag at each notification
        connect(
            m_app.get(), &AppProvider::changed, this, [&] { seen.append(app().isVpnConnected()); });
        if (event == u"core ends") {
            m_vpn->coreEnds();
        } else if (event.startsWith(u"switch")) {
            m_vpn->switchResult = false;
            m_vpn->switchEndsCore = event == u"switch loses core";
            app().selectNode(cachedNode("n2"));
            QTRY_COMPARE(m_vpn->calls.last(), QStringLiteral("switch n2"));
            // The facade notes the call when the switch begins. One pass through the event loop
            // lets the waiting coroutine handle the result before the checks.
            QTest::qWait(0);
        } else {
            m_vpn->disconnectResult = false;
            QVERIFY(!QCoro::waitFor(app().disconnectVpn()));
        }
        QCOMPARE(app().isVpnConnected(), connected);
        QCOMPARE(store().getBool(QStringLiteral("vpn_connected")), std::optional<bool>(connected));
        QCOMPARE(app().connectionState(), state);
        // A core lost during a failed switch is reported as dropped, the same as one that ended by
        // itself, and not as a failed connect.
        QCOMPARE(app().connectionFailure(),
            connected ? ConnectionFailure::none : ConnectionFailure::dropped);
        QCOMPARE(dropped.count(), connected ? 0 : 1);
        // The last notification must already show the flag as false. If it changed after the final
        // signal, a window would go on showing a connection.
        if (!connected) {
            QVERIFY(!seen.isEmpty());
            QCOMPARE(seen.last(), false);
        }
    }

    // Each row passes the checks before its own and fails at that one, so its log line shows which
    // check stopped the run. The signed-out row has no node either; getting the sign-in line there
    // shows that the sign-in is checked first.
    void autoConnectChecksInOrder_data()
    {
        QTest::addColumn<int>("failAt"); // 0: every check passes
        QTest::addColumn<QString>("line");
        QTest::newRow("disabled") << 1 << "自动连接已禁用";
        QTest::newRow("signed out") << 2 << "用户未登录，跳过自动连接";
        QTest::newRow("no node") << 3 << "未选择节点，跳过自动连接";
        QTest::newRow("already connected") << 4 << "VPN已连接，跳过自动连接";
        QTest::newRow("expired a second ago") << 5 << "订阅已过期，跳过自动连接";
        QTest::newRow("no network") << 6 << "无网络连接，跳过自动连接";
        QTest::newRow("all pass") << 0 << "开始自动连接VPN...";
    }

    void autoConnectChecksInOrder()
    {
        QFETCH(int, failAt);
        QFETCH(QString, line);
        store().setValue(QStringLiteral("auto_connect"), failAt != 1);
        if (failAt != 2) {
            // Expiry: a second in the past for step 5, none (0) otherwise.
            const qint64 expiry = failAt == 5 ? m_now / 1000 - 1 : 0;
            // The panel's expiry is in seconds while m_now is in milliseconds: 1'800'000'000'000 /
            // 1000 - 1 gives 1'799'999'999, one second ago. The answer is set before signIn()
            // because the login loads the account.
            panel().setFault(QStringLiteral("/user/info"),
                respond(QStringLiteral(
                    R"({"data":{"email":"demo@velmora.test","plan_id":1,"expired_at":%1}})")
                            .arg(expiry)
                            .toUtf8()));
            signIn();
        }
        if (failAt != 3 && failAt != 2)
            app().selectNode(app().nodes().first());
        if (failAt == 4)
            QVERIFY(QCoro::waitFor(app().connectVpn()));
        m_networkUp = failAt != 6;
        // Drops the connect made for the "already connected" row, so that only calls by
        // checkAutoConnect() are counted.
        m_vpn->calls.clear();
        g_messages.clear();
        // The previous handler is put back right after the awaited call and before the checks,
        // because a failing check leaves the function and would otherwise keep the capture
        // installed for later tests.
        const auto previous = qInstallMessageHandler(captureMessages);
        QCoro::waitFor(app().checkAutoConnect());
        qInstallMessageHandler(previous);
        QVERIFY2(g_messages.contains(line), qPrintable(g_messages.join(u'\n')));
        // filter() matches any call containing the text, so a disconnect would be counted too.
        // Just the row where every check passes may have one.
        QCOMPARE(m_vpn->calls.filter(QStringLiteral("connect")).size(), failAt == 0 ? 1 : 0);
        QCOMPARE(app().isVpnConnected(), failAt == 0 || failAt == 4);
    }

    // The rows follow the waits in the order initialize() reaches them. Each row holds up one of
    // them and lets the others pass quickly.
    void destroyedWhileWaitingIsNeverResumed_data()
    {
        QTest::addColumn<QString>("waitingOn");
        QTest::newRow("engine start-up") << "engine";
        QTest::newRow("account check") << "panel";
        QTest::newRow("auto-connect delay") << "delay";
        QTest::newRow("reachability lookup") << "lookup";
    }

    // The shell starts initialize() without waiting for it; the state object may be destroyed
    // at any of its waits (as at the end of every window test) and must not go on afterwards.
    void destroyedWhileWaitingIsNeverResumed()
    {
        QFETCH(QString, waitingOn);
        // The store is filled so that an undisturbed start would go all the way to an
        // auto-connect. A coroutine that goes on after the object's end would then show up as a
        // connect call or a request.
        storeSignIn();
        store().setValue(QStringLiteral("auto_connect"), true);
        store().setValue(QStringLiteral("last_node_url"), QStringLiteral("vless://x"));
        store().setValue(QStringLiteral("cache_timestamp"), m_now);
        store().setValue(QStringLiteral("cache_nodes_json"), nodesJson({cachedNode("x")}));
        // The key is written once the engine has started. Removing it first makes its return at
        // the end proof that the coroutine went on past that wait.
        store().remove(QStringLiteral("vpn_connected"));
        if (waitingOn == u"engine")
            m_vpn->initializeGate = std::make_shared<Completion>();
        m_holdLookups = waitingOn == u"lookup";
        m_autoConnectDelayMs = waitingOn == u"delay" ? 200 : 0;
        TestPanel::Fault slow;
        slow.kind = TestPanel::Fault::Kind::Delay;
        slow.delayMs = 100;
        if (waitingOn == u"panel")
            panel().setFault(QStringLiteral("/user/info"), slow);
        // Replaces the object from init() now that the delay is set, since makeApp() copies it.
        // The gate and the lookup switch are read later and could also follow.
        makeApp(Storage::Poisoned);

        app().initialize(); // not awaited, as the shell does
        // Waits until the start has got as far as the row needs. The engine and account waits are
        // recognised by the call or request that begins them; the two later ones lie behind a
        // finished sign-in.
        if (waitingOn == u"engine")
            QTRY_COMPARE(m_vpn->calls, QStringList{"initialize"});
        else if (waitingOn == u"panel")
            QTRY_VERIFY(panel().lastRequest(QStringLiteral("/user/info")));
        else
            QTRY_COMPARE(app().authState(), AuthState::authenticated);
        // Destroys the object in the middle of its wait and fills its memory. The request count is
        // taken afterwards, so a request that is already at the panel belongs to it.
        m_app.reset();
        const auto requestsBefore = panel().requests().size();

        // Lets every held wait finish although its owner is gone. Without this the coroutine would
        // simply stay asleep and the test would pass without testing anything.
        if (m_vpn->initializeGate)
            m_vpn->initializeGate->complete({});
        m_holdLookups = false; // a second lookup answers at once
        m_lookupGate.open();
        QTest::qWait(500); // past every wait above: the delay, the slow answer, the gates
        QCOMPARE(m_vpn->calls.filter(QStringLiteral("connect")), QStringList());
        QCOMPARE(panel().requests().size(), requestsBefore);
        if (waitingOn == u"engine")
            QVERIFY(!store().contains(QStringLiteral("vpn_connected")));
    }

    // Orders are kept in the state object and announced once. Plans, notices and payment methods
    // are handed straight to the caller and leave its state alone, so the count stays at 1.
    void pendingOrdersAndNoticesPassThrough()
    {
        signIn();
        QSignalSpy changes(m_app.get(), &AppProvider::changed);
        QCoro::waitFor(app().refreshOrders());
        QVERIFY(!app().orders().isEmpty());
        QCOMPARE(changes.count(), 1);
        QVERIFY(!QCoro::waitFor(app().loadPlans()).isEmpty());
        QVERIFY(!QCoro::waitFor(app().loadNotices()).isEmpty());
        const auto methods = QCoro::waitFor(app().loadPaymentMethods());
        QVERIFY(!methods.isEmpty());
        QCOMPARE(changes.count(), 1); // the pass-throughs do not notify
    }
};

// Runs the tests with a QCoreApplication: the event loop that the coroutines and QTRY macros need
// is there, but no display is required. The moc output is included below because Q_OBJECT classes
// are defined in this source file itself.
QTEST_GUILESS_MAIN(TestAppProvider)
#include "tst_app_provider.moc"
