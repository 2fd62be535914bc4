#include "app_provider.h"

#include "services/vpn_service.h"
#include "utils/log_categories.h"
#include "utils/preferences_store.h"

#include <QDateTime>
#include <QNetworkReply>
#include <QTimer>

#include <coroutine>
#include <type_traits>

namespace {

namespace Key {
const QString vpnConnected = QStringLiteral("vpn_connected");
const QString themeMode = QStringLiteral("theme_mode");
const QString darkMode = QStringLiteral("dark_mode");
const QString language = QStringLiteral("language");
const QString autoConnect = QStringLiteral("auto_connect");
const QString cacheUser = QStringLiteral("cache_user_json");
const QString cacheNodes = QStringLiteral("cache_nodes_json");
const QString cacheTimestamp = QStringLiteral("cache_timestamp");
const QString lastNode = QStringLiteral("last_node_url");
const QString authToken = QStringLiteral("auth_token");
const QString authData = QStringLiteral("auth_data");
} // namespace Key

const QString kNoPlan = QStringLiteral("无套餐");
const QString kOfflineError = QStringLiteral("无法连接服务器，请稍后重试");

/// Resumes the waiting coroutine when `timer` fires, or at once when `owner` is destroyed
/// before that.
struct TimerWait
{
    QTimer *timer;
    QObject *owner;
    QMetaObject::Connection fired;
    QMetaObject::Connection gone;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        const auto resume = [this, waiting] {
            QObject::disconnect(fired);
            QObject::disconnect(gone);
            waiting.resume();
        };
        fired = QObject::connect(timer, &QTimer::timeout, resume);
        gone = QObject::connect(owner, &QObject::destroyed, resume);
    }
    void await_resume() const noexcept { }
};

} // namespace

QString statusText(AuthState state)
{
    switch (state) {
    case AuthState::unknown:
        return QStringLiteral("AuthState.unknown");
    case AuthState::authenticating:
        return QStringLiteral("AuthState.authenticating");
    case AuthState::authenticated:
        return QStringLiteral("AuthState.authenticated");
    case AuthState::unauthenticated:
        return QStringLiteral("AuthState.unauthenticated");
    }
    return {};
}

AppProvider::AppProvider(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_lifetime(new QObject(this))
    , m_store(dependencies.store)
    , m_vpnService(dependencies.vpnService)
    , m_panelClient(new V2BoardService(dependencies.settings, this))
    , m_secureStorage(*dependencies.store, dependencies.settings.secureStorageKey,
          dependencies.settings.secureStorageSalt)
    , m_networkUtils(dependencies.settings.panelHostName(), dependencies.settings.publicProbeHost,
          std::move(dependencies.resolver))
    , m_clock(std::move(dependencies.clock))
    , m_autoConnectDelayMs(dependencies.autoConnectDelayMs)
{ }

AppProvider::~AppProvider()
{
    // Every pending coroutine sees its guard gone first; then the waits this object owns end:
    // its timers (children of the lifetime object) and the panel requests in flight, which
    // would otherwise leave their coroutines suspended for ever.
    delete m_lifetime;
    for (auto *reply : m_panelClient->findChildren<QNetworkReply *>())
        reply->abort();
}

QCoro::Task<void> AppProvider::_sleep(int ms)
{
    // Ends early when the lifetime object goes, after the guards are cleared: the coroutine
    // then sees its guard gone instead of staying suspended for ever.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await TimerWait{&timer, m_lifetime, {}, {}};
}

void AppProvider::_setLoading(bool flag)
{
    m_isLoading = flag;
    notifyListeners();
}

void AppProvider::_setError(const QString &text)
{
    m_errorMessage = text;
    notifyListeners();
}

void AppProvider::_clearError()
{
    m_errorMessage.clear();
    notifyListeners();
}

// Every coroutine below takes a guard before its first wait and stops silently once the object
// is being destroyed: the shell starts `initialize` without waiting for it, and `selectNode`
// its switch.

QCoro::Task<void> AppProvider::initialize()
{
    const auto guard = _guard();
    co_await restoreSession();
    if (!guard)
        co_return;
    co_await delayedAutoConnect();
}

QCoro::Task<void> AppProvider::restoreSession()
{
    const auto guard = _guard();
    co_await m_vpnService->initialize();
    if (!guard)
        co_return;
    m_isVpnConnected = m_vpnService->isConnected();
    m_store->setValue(Key::vpnConnected, m_isVpnConnected);

    if (const auto mode = m_store->getString(Key::themeMode)) {
        m_themeMode = *mode == u"dark" ? ThemeMode::dark
            : *mode == u"light"        ? ThemeMode::light
                                       : ThemeMode::system;
    } else {
        m_themeMode
            = m_store->getBool(Key::darkMode).value_or(false) ? ThemeMode::dark : ThemeMode::system;
    }
    m_language = m_store->getString(Key::language).value_or(QStringLiteral("en"));

    m_authState = AuthState::unknown;
    notifyListeners();
    co_await _validateAuthAndLoadData();
}

QCoro::Task<void> AppProvider::setThemeMode(ThemeMode mode)
{
    m_themeMode = mode;
    notifyListeners();
    const auto text = mode == ThemeMode::dark ? QStringLiteral("dark")
        : mode == ThemeMode::light            ? QStringLiteral("light")
                                              : QStringLiteral("system");
    m_store->setValue(Key::themeMode, text);
    m_store->remove(Key::darkMode);
    co_return;
}

QCoro::Task<void> AppProvider::setLanguage(QString code)
{
    m_language = std::move(code);
    notifyListeners();
    m_store->setValue(Key::language, m_language);
    co_return;
}

// ---- Sign-in and account -------------------------------------------------------------------

QCoro::Task<void> AppProvider::_validateAuthAndLoadData()
{
    m_authState = AuthState::authenticating;
    notifyListeners();

    const auto token = m_secureStorage.getSecureData(Key::authToken).value_or(QString());
    const auto authData = m_secureStorage.getSecureData(Key::authData).value_or(QString());
    if (token.isEmpty() && authData.isEmpty()) {
        m_authState = AuthState::unauthenticated;
        notifyListeners();
        co_return;
    }
    // The auth_data credential wins when both are stored.
    if (!authData.isEmpty())
        m_panelClient->setAuthDataAuthorization(authData);
    else
        m_panelClient->setAuthToken(token);

    const auto guard = _guard();
    const auto check = co_await _validateAuth();
    if (!guard)
        co_return;
    switch (check) {
    case AuthCheck::Valid:
        m_offline = false;
        _loadCachedData();
        co_await _loadUserInfo();
        if (!guard)
            co_return;
        co_await _loadNodes();
        if (!guard)
            co_return;
        m_authState = AuthState::authenticated;
        break;
    case AuthCheck::Refused:
        _clearAuthData();
        m_authState = AuthState::unauthenticated;
        break;
    case AuthCheck::Unreachable:
        // A hiccup is no sign-out: keep the credentials and show what the cache holds; the
        // next refresh asks the panel again.
        m_offline = true;
        _loadCachedData();
        m_authState = AuthState::authenticated;
        _setError(kOfflineError);
        break;
    }
    notifyListeners();
}

QCoro::Task<AppProvider::AuthCheck> AppProvider::_validateAuth()
{
    // Only an answer that refuses the sign-in drops it; a server error, a time-out or no
    // network says nothing about the credentials.
    const auto reply = co_await m_panelClient->send("GET", QStringLiteral("/user/info"));
    if (reply.ok()) {
        const auto *data = JsonRules::member(reply.body, "data");
        co_return data && data->is_object() ? AuthCheck::Valid : AuthCheck::Unreachable;
    }
    if (reply.hasResponse && (reply.status == 401 || reply.status == 403))
        co_return AuthCheck::Refused;
    qCDebug(lcApp).noquote() << QStringLiteral("验证登录状态失败: ") + reply.errorText;
    co_return AuthCheck::Unreachable;
}

QCoro::Task<bool> AppProvider::_retryOfflineSignIn()
{
    if (!m_offline)
        co_return true;
    const auto guard = _guard();
    const auto check = co_await _validateAuth();
    if (!guard)
        co_return false;
    if (check == AuthCheck::Unreachable) {
        _setError(kOfflineError);
        co_return false;
    }
    m_offline = false;
    if (check == AuthCheck::Refused) {
        _clearAuthData();
        m_authState = AuthState::unauthenticated;
        notifyListeners();
        co_return false;
    }
    _clearError();
    co_return true;
}

bool AppProvider::_isCacheValid() const
{
    const auto stored = m_store->getInt(Key::cacheTimestamp);
    if (!stored)
        return false;
    return m_clock() - *stored < kCacheLifetimeMs;
}

void AppProvider::_saveCacheWithTimestamp()
{
    m_store->setValue(Key::cacheTimestamp, m_clock());
}

void AppProvider::_loadCachedData()
{
    if (!_isCacheValid())
        return;
    const auto fail = [](const QString &why) {
        qCDebug(lcApp).noquote() << QStringLiteral("加载缓存数据失败: ") + why;
    };
    const auto userText = m_store->getString(Key::cacheUser).value_or(QString());
    if (!userText.isEmpty()) {
        const auto bytes = userText.toUtf8();
        const auto json = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
        auto user = V2BoardUser::fromJson(json);
        if (!user)
            return fail(QStringLiteral("cache_user_json"));
        m_user = std::move(user);
    }
    const auto nodesText = m_store->getString(Key::cacheNodes).value_or(QString());
    if (!nodesText.isEmpty()) {
        const auto bytes = nodesText.toUtf8();
        const auto json = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
        if (!json.is_array())
            return fail(QStringLiteral("cache_nodes_json"));
        QList<V2BoardNode> nodes;
        nodes.reserve(static_cast<qsizetype>(json.size()));
        for (const auto &element : json) {
            auto node = V2BoardNode::fromJson(element);
            if (!node)
                return fail(QStringLiteral("cache_nodes_json"));
            nodes.append(std::move(*node));
        }
        m_nodes = std::move(nodes);
        _selectRememberedNode();
    }
    notifyListeners();
}

QCoro::Task<void> AppProvider::_loadUserInfo()
{
    const auto guard = _guard();
    const auto response = co_await m_panelClient->getUserInfo();
    if (!guard)
        co_return;
    if (!response.success || !response.data)
        co_return;
    V2BoardUser user = *response.data;
    m_user = user;

    if ((user.planName.isEmpty() || user.planName == kNoPlan) && user.planId != 0) {
        qCDebug(lcApp).noquote() << QStringLiteral("尝试通过planId映射套餐名称: planId=")
                + QString::number(user.planId);
        std::optional<QString> name;
        const auto info = co_await m_panelClient->getSubscriptionInfo();
        if (!guard)
            co_return;
        if (info) {
            const auto *plan = JsonRules::member(*info, "plan");
            if (plan && plan->is_object()) {
                // A JSON number compared with the integer: a text id never matches.
                const auto *id = JsonRules::member(*plan, "id");
                const bool sameId = id && id->is_number()
                    && (id->is_number_integer()
                            ? JsonRules::strictInt(id).value_or(-1) == user.planId
                            : id->get<double>() == double(user.planId));
                if (sameId) {
                    const auto *value = JsonRules::member(*plan, "name");
                    if (value && !value->is_null())
                        name = JsonRules::textForm(*value);
                    qCDebug(lcApp).noquote() << QStringLiteral("从订阅信息获取到套餐名称: ")
                            + name.value_or(QStringLiteral("null"));
                }
            }
        }
        if (!name || name->isEmpty()) {
            const auto plans = co_await m_panelClient->fetchPlans();
            if (!guard)
                co_return;
            qCDebug(lcApp).noquote() << QStringLiteral("获取到套餐列表: ")
                    + QString::number(plans.size()) + QStringLiteral("个套餐");
            V2BoardPlan match;
            for (const auto &plan : plans) {
                if (plan.id == user.planId) {
                    match = plan;
                    break;
                }
            }
            qCDebug(lcApp).noquote() << QStringLiteral("匹配到的套餐: id=")
                    + QString::number(match.id) + QStringLiteral(", name=") + match.name;
            if (match.id != 0)
                name = match.name;
        }
        if (name && !name->isEmpty()) {
            user.planName = *name;
            m_user = user;
            qCDebug(lcApp).noquote() << QStringLiteral("成功更新套餐名称: ") + *name;
        }
    }

    m_store->setValue(Key::cacheUser, QString::fromStdString(m_user->toJson().dump()));
    _saveCacheWithTimestamp();
    notifyListeners();
}

QCoro::Task<void> AppProvider::refreshUserInfo()
{
    const auto guard = _guard();
    if (!co_await _retryOfflineSignIn() || !guard)
        co_return;
    co_await _loadUserInfo();
}

QCoro::Task<bool> AppProvider::login(QString email, QString password)
{
    _setLoading(true);
    _clearError();
    const auto guard = _guard();
    const auto result = co_await m_panelClient->login(email, password);
    if (!guard)
        co_return false;
    bool ok = false;
    if (result.success && result.user) {
        m_user = result.user;
        m_authState = AuthState::authenticated;
        m_offline = false;
        if (result.authData && !result.authData->isEmpty()) {
            m_panelClient->setAuthDataAuthorization(*result.authData);
            m_secureStorage.saveSecureData(Key::authData, *result.authData);
        } else if (result.token && !result.token->isEmpty()) {
            m_panelClient->setAuthToken(*result.token);
            m_secureStorage.saveSecureData(Key::authToken, *result.token);
        }
        co_await _loadUserInfo();
        if (!guard)
            co_return false;
        co_await _loadNodes();
        if (!guard)
            co_return false;
        notifyListeners();
        ok = true;
    } else {
        _setError(result.message);
    }
    _setLoading(false);
    co_return ok;
}

QCoro::Task<bool> AppProvider::registerAccount(
    QString email, QString password, QString emailCode, QString inviteCode)
{
    _setLoading(true);
    _clearError();
    const std::optional<QString> invite
        = inviteCode.isEmpty() ? std::nullopt : std::optional<QString>(inviteCode);
    const auto guard = _guard();
    const auto result = co_await m_panelClient->registerAccount(email, emailCode, invite, password);
    if (!guard)
        co_return false;
    bool ok = false;
    if (result.success) {
        notifyListeners();
        ok = true;
    } else {
        _setError(result.message.isEmpty() ? QStringLiteral("注册失败") : result.message);
    }
    _setLoading(false);
    co_return ok;
}

QCoro::Task<bool> AppProvider::sendEmailCode(QString email)
{
    co_return co_await m_panelClient->sendEmailVerify(email);
}

QCoro::Task<void> AppProvider::logout()
{
    const auto guard = _guard();
    if (m_isVpnConnected) {
        co_await disconnectVpn();
        if (!guard)
            co_return;
    }
    co_await m_panelClient->logout();
    if (!guard)
        co_return;
    m_offline = false;
    m_authState = AuthState::unauthenticated;
    m_user.reset();
    m_nodes.clear();
    m_selectedNode.reset();
    m_secureStorage.removeSecureData(Key::authToken);
    m_secureStorage.removeSecureData(Key::authData);
    m_store->remove(Key::lastNode);
    m_store->remove(Key::cacheUser);
    m_store->remove(Key::cacheNodes);
    notifyListeners();
}

void AppProvider::_clearAuthData()
{
    m_secureStorage.removeSecureData(Key::authToken);
    m_secureStorage.removeSecureData(Key::authData);
    m_store->remove(Key::cacheUser);
    m_store->remove(Key::cacheNodes);
    m_store->remove(Key::cacheTimestamp);
    m_user.reset();
    m_nodes.clear();
    m_selectedNode.reset();
    m_offline = false;
}

QCoro::Task<PanelResult> AppProvider::redeemGiftCard(QString code)
{
    _setLoading(true);
    _clearError();
    const auto guard = _guard();
    const auto result = co_await m_panelClient->redeemGiftCard(code);
    if (!guard)
        co_return result;
    if (result.success) {
        co_await _loadUserInfo();
        if (!guard)
            co_return result;
        co_await _loadNodes();
        if (!guard)
            co_return result;
    } else if (!result.message.isEmpty()) {
        _setError(result.message);
    }
    _setLoading(false);
    co_return result;
}

template <typename T> QCoro::Task<std::optional<QList<T>>> AppProvider::_fetchList(QString path)
{
    // The panel client's list calls answer an empty list for a failure too; this reads the
    // same answer but keeps the two apart.
    const auto reply = co_await m_panelClient->send("GET", path);
    if (!reply.ok())
        co_return std::nullopt;
    // The notice list may come as a bare array.
    const Json *items = reply.body.is_array() && std::is_same_v<T, V2BoardNotice>
        ? &reply.body
        : JsonRules::member(reply.body, "data");
    if (!items || !items->is_array())
        co_return std::nullopt;
    QList<T> list;
    list.reserve(static_cast<qsizetype>(items->size()));
    for (const auto &element : *items) {
        auto record = T::fromJson(element);
        if (!record)
            co_return std::nullopt;
        list.append(std::move(*record));
    }
    co_return list;
}

QCoro::Task<std::optional<QList<V2BoardPlan>>> AppProvider::fetchPlanList()
{
    return _fetchList<V2BoardPlan>(QStringLiteral("/user/plan/fetch"));
}

QCoro::Task<std::optional<QList<V2BoardPaymentMethod>>> AppProvider::fetchPaymentMethodList()
{
    return _fetchList<V2BoardPaymentMethod>(QStringLiteral("/user/order/getPaymentMethod"));
}

QCoro::Task<std::optional<QList<V2BoardNotice>>> AppProvider::fetchNoticeList()
{
    return _fetchList<V2BoardNotice>(QStringLiteral("/user/notice/fetch"));
}

QCoro::Task<QList<V2BoardPlan>> AppProvider::loadPlans()
{
    co_return co_await m_panelClient->fetchPlans();
}

QCoro::Task<bool> AppProvider::refreshOrders()
{
    const auto guard = _guard();
    auto list = co_await _fetchList<V2BoardOrder>(QStringLiteral("/user/order/fetch"));
    if (!guard || !list)
        co_return false;
    m_orders = std::move(*list);
    notifyListeners();
    co_return true;
}

QCoro::Task<std::optional<QString>> AppProvider::createPlanOrder(
    QString period, std::int64_t planId)
{
    co_return co_await m_panelClient->createOrder(period, planId);
}

QCoro::Task<QList<V2BoardPaymentMethod>> AppProvider::loadPaymentMethods()
{
    co_return co_await m_panelClient->fetchPaymentMethods();
}

QCoro::Task<std::optional<V2BoardCheckoutResult>> AppProvider::checkoutPlanOrder(
    V2BoardPaymentMethod method, QString tradeNo)
{
    co_return co_await m_panelClient->checkoutOrder(method.id, method.idText, tradeNo);
}

QCoro::Task<std::optional<std::int64_t>> AppProvider::checkOrderStatus(QString tradeNo)
{
    co_return co_await m_panelClient->checkOrderStatus(tradeNo);
}

QCoro::Task<bool> AppProvider::cancelOrder(QString tradeNo)
{
    co_return co_await m_panelClient->cancelOrder(tradeNo);
}

QCoro::Task<QList<V2BoardNotice>> AppProvider::loadNotices()
{
    co_return co_await m_panelClient->fetchNotices();
}

// ---- Nodes and connection ------------------------------------------------------------------

QCoro::Task<bool> AppProvider::_loadNodes()
{
    const auto guard = _guard();
    qCDebug(lcApp).noquote() << QStringLiteral("开始加载节点列表...");
    const auto address = co_await m_panelClient->fetchSubscriptionUrl();
    if (!guard)
        co_return false;
    // A failed request or download keeps the list: it is not an empty subscription.
    const auto failed = [this](const QString &why) {
        qCDebug(lcApp).noquote() << QStringLiteral("加载节点失败: ") + why;
        _setError(QStringLiteral("加载节点失败: ") + why);
        return false;
    };
    if (address.failed)
        co_return failed(address.errorText);
    if (!address.url) {
        qCDebug(lcApp).noquote() << QStringLiteral("未能获取到订阅地址");
        _setError(QStringLiteral("未能获取到订阅地址，请检查账户是否有有效订阅"));
        co_return false;
    }
    qCDebug(lcApp).noquote() << QStringLiteral("获取到订阅地址，开始解析节点...");
    auto nodes = co_await m_panelClient->downloadSubscription(*address.url);
    if (!guard)
        co_return false;
    if (!nodes)
        co_return failed(QStringLiteral("订阅下载失败"));
    m_nodes = std::move(*nodes);
    qCDebug(lcApp).noquote() << QStringLiteral("节点加载完成，共 ")
            + QString::number(m_nodes.size()) + QStringLiteral(" 个节点");

    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const auto &node : std::as_const(m_nodes))
        array.push_back(node.toJson());
    m_store->setValue(Key::cacheNodes, QString::fromStdString(array.dump()));
    _saveCacheWithTimestamp();

    _selectRememberedNode();
    notifyListeners();
    co_return true;
}

QCoro::Task<bool> AppProvider::refreshNodes()
{
    const auto guard = _guard();
    if (!co_await _retryOfflineSignIn() || !guard)
        co_return false;
    co_return co_await _loadNodes();
}

void AppProvider::selectNode(const V2BoardNode &node)
{
    const bool wasConnected = m_isVpnConnected;
    m_selectedNode = node;
    _persistLastNode(node);
    notifyListeners();
    if (wasConnected)
        switchTo(node);
}

QCoro::Task<void> AppProvider::switchTo(V2BoardNode node)
{
    // Touches nothing of this object after the wait: it may be gone by then.
    if (!co_await m_vpnService->switchNode(node))
        qCDebug(lcApp).noquote() << QStringLiteral(
            "平滑切换节点失败，保持原连接状态或用户可手动重连");
}

void AppProvider::_selectRememberedNode()
{
    // The first node whose share link equals the remembered one; otherwise the selection stays.
    const auto last = m_store->getString(Key::lastNode).value_or(QString());
    if (last.isEmpty())
        return;
    for (const auto &node : std::as_const(m_nodes)) {
        if (node.url == last) {
            m_selectedNode = node;
            return;
        }
    }
}

void AppProvider::_persistLastNode(const V2BoardNode &node)
{
    m_store->setValue(Key::lastNode, node.url);
}

QCoro::Task<bool> AppProvider::connectVpn()
{
    if (!m_selectedNode) {
        _setError(QStringLiteral("请先选择节点"));
        co_return false;
    }
    _setLoading(true);
    _clearError();
    const auto node = *m_selectedNode;
    const auto guard = _guard();
    const bool ok = co_await m_vpnService->connect(node);
    if (!guard)
        co_return ok;
    if (ok) {
        m_isVpnConnected = true;
        m_store->setValue(Key::vpnConnected, true);
        notifyListeners();
    } else {
        _setError(QStringLiteral("连接失败"));
    }
    _setLoading(false);
    co_return ok;
}

QCoro::Task<bool> AppProvider::disconnectVpn()
{
    _setLoading(true);
    _clearError();
    const auto guard = _guard();
    const bool ok = co_await m_vpnService->disconnect();
    if (!guard)
        co_return ok;
    if (ok) {
        m_isVpnConnected = false;
        m_store->setValue(Key::vpnConnected, false);
        notifyListeners();
    } else {
        _setError(QStringLiteral("断开连接失败"));
    }
    _setLoading(false);
    co_return ok;
}

QCoro::Task<int> AppProvider::getNodeLatency(V2BoardNode node)
{
    co_return co_await m_vpnService->getLatency(node);
}

QCoro::Task<void> AppProvider::delayedAutoConnect()
{
    const auto guard = _guard();
    co_await _sleep(m_autoConnectDelayMs);
    if (!guard)
        co_return;
    co_await checkAutoConnect();
}

QCoro::Task<void> AppProvider::checkAutoConnect()
{
    const auto skip = [](const char *line) { qCDebug(lcApp).noquote() << QString::fromUtf8(line); };
    if (!m_store->getBool(Key::autoConnect).value_or(false))
        co_return skip("自动连接已禁用");
    if (m_authState != AuthState::authenticated)
        co_return skip("用户未登录，跳过自动连接");
    if (!m_selectedNode)
        co_return skip("未选择节点，跳过自动连接");
    if (m_isVpnConnected)
        co_return skip("VPN已连接，跳过自动连接");
    if (m_user && m_user->expireTime != 0 && m_clock() / 1000 > m_user->expireTime)
        co_return skip("订阅已过期，跳过自动连接");
    const auto guard = _guard();
    const bool network = co_await m_networkUtils.hasNetworkConnection();
    if (!guard)
        co_return;
    if (!network)
        co_return skip("无网络连接，跳过自动连接");
    const bool panel = co_await m_networkUtils.canReachV2BoardServer();
    if (!guard)
        co_return;
    if (!panel)
        co_return skip("无法访问V2Board服务器，跳过自动连接");
    qCDebug(lcApp).noquote() << QStringLiteral("开始自动连接VPN...");
    co_await connectVpn();
}
