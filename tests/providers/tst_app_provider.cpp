// The state object against the test panel and a scripted VPN facade.

#include "panel/test_panel.h"
#include "providers/app_provider.h"
#include "services/vpn_service.h"
#include "utils/preferences_store.h"

#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QString kDemoEmail = QStringLiteral("demo@velmora.test");
const QString kDemoPassword = QStringLiteral("demo123456");
constexpr qint64 kHourMs = 3'600'000;

QStringList g_messages;

void captureMessages(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_messages.append(message);
}

/// A facade whose answers the test scripts; it records what it was asked to do.
class ScriptedVpnService : public VpnService
{
public:
    ScriptedVpnService()
        : VpnService(nullptr)
    { }

    bool runningAtStart = false;
    bool connectResult = true;
    bool disconnectResult = true;
    bool switchResult = true;
    int latency = 42;
    QStringList calls;

    QCoro::Task<void> initialize() override
    {
        calls.append(QStringLiteral("initialize"));
        setConnected(runningAtStart);
        co_return;
    }
    QCoro::Task<bool> connect(const V2BoardNode &node) override
    {
        calls.append(QStringLiteral("connect ") + node.name);
        setConnected(connectResult);
        co_return connectResult;
    }
    QCoro::Task<bool> disconnect() override
    {
        calls.append(QStringLiteral("disconnect"));
        setConnected(false);
        co_return disconnectResult;
    }
    QCoro::Task<bool> switchNode(const V2BoardNode &node) override
    {
        calls.append(QStringLiteral("switch ") + node.name);
        co_return switchResult;
    }
    QCoro::Task<int> getLatency(const V2BoardNode &node) override
    {
        calls.append(QStringLiteral("latency ") + node.name);
        co_return latency;
    }
};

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

QString nodesJson(const QList<V2BoardNode> &nodes)
{
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const auto &node : nodes)
        array.push_back(node.toJson());
    return QString::fromStdString(array.dump());
}

TestPanel::Fault respond(QByteArray body)
{
    TestPanel::Fault fault;
    fault.body = std::move(body);
    return fault;
}

} // namespace

char *toString(AuthState state)
{
    return qstrdup(statusText(state).toUtf8().constData());
}

char *toString(ThemeMode mode)
{
    return qstrdup(QByteArray::number(int(mode)).constData());
}

class TestAppProvider : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<TestPanel> m_panel;
    std::unique_ptr<IniPreferencesStore> m_store;
    std::unique_ptr<ScriptedVpnService> m_vpn;
    std::unique_ptr<AppProvider> m_app;
    qint64 m_now = 1'800'000'000'000;
    bool m_networkUp = true;
    int m_storeCounter = 0;

    AppProvider &app() { return *m_app; }
    PreferencesStore &store() { return *m_store; }
    TestPanel &panel() { return *m_panel; }

    void makeApp()
    {
        AppProvider::Dependencies deps;
        deps.settings = DeploymentSettings::defaults();
        deps.settings.panelHost = m_panel->panelHost();
        deps.store = m_store.get();
        deps.vpnService = m_vpn.get();
        deps.clock = [this] { return m_now; };
        deps.autoConnectDelayMs = 0;
        deps.resolver = [this](QString) -> QCoro::Task<HostLookup> {
            HostLookup lookup;
            if (m_networkUp)
                lookup.addresses.append(QHostAddress::LocalHost);
            else
                lookup.failure = HostLookup::Failure::Socket;
            co_return lookup;
        };
        m_app = std::make_unique<AppProvider>(deps);
    }

    void storeSignIn()
    {
        SecureStorage secure(store(), DeploymentSettings::defaults().secureStorageKey,
            DeploymentSettings::defaults().secureStorageSalt);
        secure.saveSecureData(QStringLiteral("auth_data"), panel().authDataFor(kDemoEmail));
    }

    void signIn() { QVERIFY(QCoro::waitFor(app().login(kDemoEmail, kDemoPassword))); }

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
        QLoggingCategory::setFilterRules(QStringLiteral("velmora.*.debug=true"));
    }

    void init()
    {
        m_panel = std::make_unique<TestPanel>();
        QVERIFY(m_panel->loadDemoSeed());
        QVERIFY(m_panel->listen());
        m_store = std::make_unique<IniPreferencesStore>(
            m_dir.filePath(QStringLiteral("prefs-%1.ini").arg(++m_storeCounter)));
        m_vpn = std::make_unique<ScriptedVpnService>();
        m_networkUp = true;
        makeApp();
    }

    void cleanup()
    {
        m_app.reset();
        m_vpn.reset();
        m_store.reset();
        m_panel.reset();
    }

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

    void aCoreFromAnEarlierRunCountsAsConnected()
    {
        m_vpn->runningAtStart = true;
        QCoro::waitFor(app().initialize());
        QVERIFY(app().isVpnConnected());
        QCOMPARE(store().getBool(QStringLiteral("vpn_connected")), std::optional<bool>(true));
    }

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
        QVERIFY(
            store().getString(QStringLiteral("cache_user_json"))->contains(app().user()->planName));
        QVERIFY(store().getInt(QStringLiteral("cache_timestamp")));
    }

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

    void unreachablePanelAtStartSignsOut()
    {
        storeSignIn();
        store().setValue(QStringLiteral("cache_timestamp"), m_now);
        store().setValue(QStringLiteral("cache_nodes_json"), nodesJson({cachedNode("c")}));
        m_panel.reset();
        QCoro::waitFor(app().initialize());
        QCOMPARE(app().authState(), AuthState::unauthenticated);
        QVERIFY(app().nodes().isEmpty());
        QVERIFY(!store().contains(QStringLiteral("cache_timestamp")));
        QVERIFY(!store().contains(QStringLiteral("cache_nodes_json")));
    }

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
        QCOMPARE(app().selectedNode().has_value(), loaded);
    }

    void rememberedNodeMissingFromTheCache()
    {
        storeSignIn();
        store().setValue(QStringLiteral("cache_nodes_json"), nodesJson({cachedNode("x")}));
        store().setValue(QStringLiteral("cache_timestamp"), m_now);
        store().setValue(QStringLiteral("last_node_url"), QStringLiteral("vless://elsewhere"));
        QCoro::waitFor(app().initialize());
        QVERIFY(!app().selectedNode());
    }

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
        signIn();
        panel().setFault(QStringLiteral("/user/info"), respond(info));
        panel().setFault(QStringLiteral("/user/getSubscribe"), respond(subscribe));
        panel().clearRequests();
        QCoro::waitFor(app().refreshUserInfo());
        QCOMPARE(app().user()->planName, planName);
        QCOMPARE(panel().lastRequest(QStringLiteral("/user/plan/fetch")).has_value(), asksForPlans);
        const bool planIdZero = QByteArray(QTest::currentDataTag()).contains("id 0");
        QCOMPARE(
            panel().lastRequest(QStringLiteral("/user/getSubscribe")).has_value(), !planIdZero);
        const auto cached = V2BoardUser::fromJson(
            Json::parse(store().getString(QStringLiteral("cache_user_json"))->toStdString()));
        QVERIFY(cached);
        QCOMPARE(cached->planName, planName);
    }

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
    }

    void loginFailures_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QByteArray>("fault");
        QTest::addColumn<QString>("error");
        QTest::newRow("wrong password")
            << "wrong-one" << QByteArray() << "登录失败: 服务器返回状态码 500: 邮箱或密码错误";
        QTest::newRow("success without data")
            << kDemoPassword << QByteArray(R"({"data":null,"message":"需要验证"})") << "需要验证";
    }

    void loginFailures()
    {
        QFETCH(QString, password);
        QFETCH(QByteArray, fault);
        QFETCH(QString, error);
        if (!fault.isEmpty())
            panel().setFault(QStringLiteral("/passport/auth/login"), respond(fault));
        QVERIFY(!QCoro::waitFor(app().login(kDemoEmail, password)));
        QCOMPARE(app().errorMessage(), error);
        QCOMPARE(app().authState(), AuthState::unknown);
        QVERIFY(!app().isLoading());
    }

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
        for (const auto *key : {"secure_auth_data", "secure_auth_token", "auth_data", "auth_token",
                 "last_node_url", "cache_user_json", "cache_nodes_json"})
            QVERIFY2(!store().contains(QString::fromLatin1(key)), key);
        QVERIFY(store().contains(QStringLiteral("cache_timestamp")));
    }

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
        signIn();
        panel().setFault(
            QStringLiteral("/user/redeemgiftcard"), respond(R"({"data":false,"message":""})"));
        auto result = QCoro::waitFor(app().redeemGiftCard(QStringLiteral("X")));
        QVERIFY(!result.success);
        QCOMPARE(app().errorMessage(), QString());
        QCOMPARE(result.message, QString());
        panel().clearFaults();
        panel().clearRequests();
        result = QCoro::waitFor(app().redeemGiftCard(QStringLiteral("VELMORA30")));
        QVERIFY2(result.success, qPrintable(result.message));
        QVERIFY(panel().lastRequest(QStringLiteral("/user/info")));
        QVERIFY(panel().lastRequest(QStringLiteral("/api/v1/client/subscribe")));
    }

    void refreshKeepsOrLosesTheRememberedNode()
    {
        signIn();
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
        QCoro::waitFor(app().refreshNodes());
        QVERIFY(app().nodes().isEmpty());
        QCOMPARE(store().getString(QStringLiteral("cache_nodes_json")),
            std::optional<QString>(QStringLiteral("[]")));
        QVERIFY(changes.count() >= 1);
    }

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
        QTRY_COMPARE(m_vpn->calls.last(), QStringLiteral("switch ") + nodes[1].name);
        QVERIFY(app().isVpnConnected()); // a failed smooth switch changes nothing
        QCOMPARE(app().selectedNode()->url, nodes[1].url);
    }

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
        m_vpn->disconnectResult = false;
        QVERIFY(!QCoro::waitFor(app().disconnectVpn()));
        QCOMPARE(app().errorMessage(), QStringLiteral("断开连接失败"));
        QCOMPARE(QCoro::waitFor(app().getNodeLatency(cachedNode("n1"))), 42);
    }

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
        m_vpn->calls.clear();
        g_messages.clear();
        const auto previous = qInstallMessageHandler(captureMessages);
        QCoro::waitFor(app().checkAutoConnect());
        qInstallMessageHandler(previous);
        QVERIFY2(g_messages.contains(line), qPrintable(g_messages.join(u'\n')));
        QCOMPARE(m_vpn->calls.filter(QStringLiteral("connect")).size(), failAt == 0 ? 1 : 0);
        QCOMPARE(app().isVpnConnected(), failAt == 0 || failAt == 4);
    }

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

QTEST_GUILESS_MAIN(TestAppProvider)
#include "tst_app_provider.moc"
