#include "app_provider.h"

#include "services/vpn_service.h"
#include "utils/log_categories.h"
#include "utils/preferences_store.h"

#include <QDateTime>
#include <qcoro/qcorotimer.h>

#include <chrono>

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
    , m_store(dependencies.store)
    , m_vpnService(dependencies.vpnService)
    , m_panelClient(std::make_unique<V2BoardService>(dependencies.settings))
    , m_secureStorage(*dependencies.store, dependencies.settings.secureStorageKey,
          dependencies.settings.secureStorageSalt)
    , m_networkUtils(dependencies.settings.panelHostName(), dependencies.settings.publicProbeHost,
          std::move(dependencies.resolver))
    , m_clock(std::move(dependencies.clock))
    , m_autoConnectDelayMs(dependencies.autoConnectDelayMs)
{ }

AppProvider::~AppProvider() = default;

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

QCoro::Task<void> AppProvider::initialize()
{
    co_await restoreSession();
    co_await delayedAutoConnect();
}

QCoro::Task<void> AppProvider::restoreSession()
{
    co_await m_vpnService->initialize();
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

    if (co_await _validateAuth()) {
        _loadCachedData();
        co_await _loadUserInfo();
        co_await _loadNodes();
        m_authState = AuthState::authenticated;
    } else {
        _clearAuthData();
        m_authState = AuthState::unauthenticated;
    }
    notifyListeners();
}

QCoro::Task<bool> AppProvider::_validateAuth()
{
    co_return (co_await m_panelClient->getUserInfo()).success;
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
    const auto response = co_await m_panelClient->getUserInfo();
    if (!response.success || !response.data)
        co_return;
    V2BoardUser user = *response.data;
    m_user = user;

    if ((user.planName.isEmpty() || user.planName == kNoPlan) && user.planId != 0) {
        qCDebug(lcApp).noquote() << QStringLiteral("尝试通过planId映射套餐名称: planId=")
                + QString::number(user.planId);
        std::optional<QString> name;
        if (const auto info = co_await m_panelClient->getSubscriptionInfo()) {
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
    co_await _loadUserInfo();
}

QCoro::Task<bool> AppProvider::login(QString email, QString password)
{
    _setLoading(true);
    _clearError();
    const auto result = co_await m_panelClient->login(email, password);
    bool ok = false;
    if (result.success && result.user) {
        m_user = result.user;
        m_authState = AuthState::authenticated;
        if (result.authData && !result.authData->isEmpty()) {
            m_panelClient->setAuthDataAuthorization(*result.authData);
            m_secureStorage.saveSecureData(Key::authData, *result.authData);
        } else if (result.token && !result.token->isEmpty()) {
            m_panelClient->setAuthToken(*result.token);
            m_secureStorage.saveSecureData(Key::authToken, *result.token);
        }
        co_await _loadUserInfo();
        co_await _loadNodes();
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
    const auto result = co_await m_panelClient->registerAccount(email, emailCode, invite, password);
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
    if (m_isVpnConnected)
        co_await disconnectVpn();
    co_await m_panelClient->logout();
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
}

QCoro::Task<PanelResult> AppProvider::redeemGiftCard(QString code)
{
    _setLoading(true);
    _clearError();
    const auto result = co_await m_panelClient->redeemGiftCard(code);
    if (result.success) {
        co_await _loadUserInfo();
        co_await _loadNodes();
    } else if (!result.message.isEmpty()) {
        _setError(result.message);
    }
    _setLoading(false);
    co_return result;
}

QCoro::Task<QList<V2BoardPlan>> AppProvider::loadPlans()
{
    co_return co_await m_panelClient->fetchPlans();
}

QCoro::Task<void> AppProvider::refreshOrders()
{
    m_orders = co_await m_panelClient->fetchOrders();
    notifyListeners();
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

QCoro::Task<void> AppProvider::_loadNodes()
{
    qCDebug(lcApp).noquote() << QStringLiteral("开始加载节点列表...");
    const auto address = co_await m_panelClient->getSubscriptionUrl();
    if (!address) {
        qCDebug(lcApp).noquote() << QStringLiteral("未能获取到订阅地址");
        _setError(QStringLiteral("未能获取到订阅地址，请检查账户是否有有效订阅"));
        co_return;
    }
    qCDebug(lcApp).noquote() << QStringLiteral("获取到订阅地址，开始解析节点...");
    m_nodes = co_await m_panelClient->parseSubscription(*address);
    qCDebug(lcApp).noquote() << QStringLiteral("节点加载完成，共 ")
            + QString::number(m_nodes.size()) + QStringLiteral(" 个节点");

    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const auto &node : std::as_const(m_nodes))
        array.push_back(node.toJson());
    m_store->setValue(Key::cacheNodes, QString::fromStdString(array.dump()));
    _saveCacheWithTimestamp();

    _selectRememberedNode();
    notifyListeners();
}

QCoro::Task<void> AppProvider::refreshNodes()
{
    co_await _loadNodes();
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
    const bool ok = co_await m_vpnService->connect(node);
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
    const bool ok = co_await m_vpnService->disconnect();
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
    co_await QCoro::sleepFor(std::chrono::milliseconds(m_autoConnectDelayMs));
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
    if (!co_await m_networkUtils.hasNetworkConnection())
        co_return skip("无网络连接，跳过自动连接");
    if (!co_await m_networkUtils.canReachV2BoardServer())
        co_return skip("无法访问V2Board服务器，跳过自动连接");
    qCDebug(lcApp).noquote() << QStringLiteral("开始自动连接VPN...");
    co_await connectVpn();
}
