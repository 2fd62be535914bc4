// The state object's sign-in and account data: the stored sign-in at start-up, the account
// cache, login, registration, logout and gift cards.

#include "app_provider.h"
#include "models/node_list_reader.h"
#include "providers/app_provider_keys.h"
#include "utils/log_categories.h"
#include "utils/preferences_store.h"

#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace Key = AppProviderKeys;

namespace {

/// The cached node list, decoded on a worker thread: megabytes for a large subscription, which
/// would hold the event loop for long. nullopt when the text is no list of nodes.
std::optional<QList<V2BoardNode>> decodeNodeCache(const QByteArray &text)
{
    return NodeListReader::read(text);
}

// `failure`, or one of `kind` when there is none. A function, not a conditional expression in
// the coroutines: GCC 12 destroys a class temporary of such a conditional twice.
Failure orFailure(const Failure &failure, Failure::Kind kind)
{
    return failure.failed() ? failure : Failure(kind);
}

// Sorts a failed login for m_lastSignInFailure: these three kinds mean the panel gave no usable
// contact, and every other kind counts as a refusal.
bool isUnreachable(const Failure &failure)
{
    switch (failure.kind()) {
    case Failure::Kind::ConnectTimeout:
    case Failure::Kind::ReceiveTimeout:
    case Failure::Kind::Network:
        return true;
    default:
        return false;
    }
}

} // namespace

// Start-up path: hands the stored credential to the panel client, lets _validateAuth judge it, and
// ends as authenticated or unauthenticated. With no stored credential it ends before any request.
// The loaders notify on their own, so listeners can see data arrive while the state is still
// authenticating; the last notification carries the final state.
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

    // Taken before the first wait and tested after each one. The object may be gone when a
    // coroutine resumes, and then no member may be touched.
    const auto guard = _guard();
    const auto check = co_await _validateAuth();
    if (!guard)
        co_return;
    switch (check) {
    case AuthCheck::Valid:
        m_offline = false;
        // The cache goes first so that there is something to show while the two requests run. A
        // failed request leaves the cached values in place, and the sign-in still ends as
        // authenticated, since the panel has already accepted the credential.
        co_await _loadCachedData();
        if (!guard)
            co_return;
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
        co_await _loadCachedData();
        if (!guard)
            co_return;
        m_authState = AuthState::authenticated;
        _setError(Failure(Failure::Kind::Unreachable));
        break;
    }
    notifyListeners();
}

// Sorts the panel's answer into three outcomes and changes no state; the callers act on it. A 401
// or 403 is Refused, a 500 is Unreachable, and so is a successful reply whose "data" is absent or
// not an object.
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
    qCDebug(lcApp).noquote() << QStringLiteral("验证登录状态失败: ") + reply.errorText();
    co_return AuthCheck::Unreachable;
}

// Gate in front of refreshUserInfo and refreshNodes: true means the caller may go on to load. When
// not offline it answers at once without a request. After an offline start it asks the panel
// again; while the panel stays out of reach, the cached data and the credentials are kept and only
// the error is set.
QCoro::Task<bool> AppProvider::_retryOfflineSignIn()
{
    if (!m_offline)
        co_return true;
    const auto guard = _guard();
    const auto check = co_await _validateAuth();
    if (!guard)
        co_return false;
    if (check == AuthCheck::Unreachable) {
        _setError(Failure(Failure::Kind::Unreachable));
        co_return false;
    }
    // Both remaining outcomes are real answers from the panel, so the offline state ends even when
    // the sign-in is refused.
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

// One timestamp speaks for both cache parts, as a write of either renews it. The age is in
// milliseconds and must be below the lifetime: a cache exactly that old is no longer used, and
// neither is one without a timestamp.
bool AppProvider::_isCacheValid() const
{
    const auto stored = m_store->getInt(Key::cacheTimestamp);
    if (!stored)
        return false;
    return m_clock() - *stored < kCacheLifetimeMs;
}

// The clock is read once so that the shared stamp and the part's own stamp are equal after a
// write.
void AppProvider::_saveCacheWithTimestamp(const QString &partKey)
{
    const auto now = m_clock();
    m_store->setValue(Key::cacheTimestamp, now);
    m_store->setValue(partKey, now);
}

// Empty when that part has no stamp, either because it was never written or because a sign-out
// removed it.
std::optional<qint64> AppProvider::cacheWrittenAt(CachePart part) const
{
    return m_store->getInt(
        part == CachePart::User ? Key::cacheUserTimestamp : Key::cacheNodesTimestamp);
}

// Restores the user first, then the nodes. A missing or empty text just skips its part, while a
// user text that cannot be read ends the load before the nodes are looked at.
QCoro::Task<void> AppProvider::_loadCachedData()
{
    if (!_isCacheValid())
        co_return;
    const auto fail = [](const QString &why) {
        qCDebug(lcApp).noquote() << QStringLiteral("加载缓存数据失败: ") + why;
    };
    const auto userText = m_store->getString(Key::cacheUser).value_or(QString());
    if (!userText.isEmpty()) {
        const auto bytes = userText.toUtf8();
        // The last argument turns exceptions off: broken text gives a discarded value instead of a
        // throw, which nothing here would catch. The bytes sit in a named local because the parser
        // reads through its iterators.
        const auto json = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
        auto user = V2BoardUser::fromJson(json);
        if (!user)
            co_return fail(QStringLiteral("cache_user_json"));
        m_user = std::move(user);
    }
    // As bytes: megabytes of text made into a QString here would hold the event loop.
    auto nodesText = m_store->utf8Text(Key::cacheNodes);
    if (!nodesText.isEmpty()) {
        const auto guard = _guard();
        // The worker gets the text by move and runs a free function, so it needs nothing of this
        // object and may outlive it.
        auto nodes = co_await QtConcurrent::run(decodeNodeCache, std::move(nodesText));
        if (!guard)
            co_return;
        if (!nodes)
            co_return fail(QStringLiteral("cache_nodes_json"));
        // The list must be in place before the selection, which is searched for in m_nodes.
        m_nodes = std::move(*nodes);
        _selectRememberedNode();
    }
    notifyListeners();
}

// Fetches the account, fills in a missing plan name, then caches and notifies once. If the request
// fails, m_user and the cached text stay as they were.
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

    // The extra lookup runs only when the account names a plan by id but brings no plan of its
    // own; an id of 0 skips it.
    if (!user.hasPlan() && user.planId != 0) {
        const auto name = co_await _resolvePlanName(user.planId);
        if (!guard)
            co_return;
        if (name && !name->isEmpty()) {
            user.planName = *name;
            m_user = user;
            qCDebug(lcApp).noquote() << QStringLiteral("成功更新套餐名称: ") + *name;
        }
    }

    // Written after the lookup so that the cached user carries the resolved plan name and an
    // offline start can show it.
    m_store->setValue(Key::cacheUser, QString::fromStdString(m_user->toJson().dump()));
    _saveCacheWithTimestamp(Key::cacheUserTimestamp);
    notifyListeners();
}

// Tries the subscription info first and asks for the whole plan list only if that gave no usable
// name, which saves a request in the good case. The result may be empty text as well as nullopt,
// so the caller tests for both.
QCoro::Task<std::optional<QString>> AppProvider::_resolvePlanName(std::int64_t planId)
{
    qCDebug(lcApp).noquote() << QStringLiteral("尝试通过planId映射套餐名称: planId=")
            + QString::number(planId);
    const auto guard = _guard();
    std::optional<QString> name;
    const auto info = co_await m_panelClient->getSubscriptionInfo();
    if (!guard)
        co_return std::nullopt;
    if (info) {
        const auto *plan = JsonRules::member(*info, "plan");
        if (plan && plan->is_object()) {
            // A JSON number compared with the integer: a text id never matches.
            const auto *id = JsonRules::member(*plan, "id");
            // With a planId of 7, both 7 and 7.0 match, while 7.5 does not. An integer that
            // strictInt turns down is compared as -1.
            const bool sameId = id && id->is_number()
                && (id->is_number_integer() ? JsonRules::strictInt(id).value_or(-1) == planId
                                            : id->get<double>() == double(planId));
            if (sameId) {
                const auto *value = JsonRules::member(*plan, "name");
                if (value && !value->is_null())
                    name = JsonRules::textForm(*value);
                qCDebug(lcApp).noquote() << QStringLiteral("从订阅信息获取到套餐名称: ")
                        + name.value_or(QStringLiteral("null"));
            }
        }
    }
    if (name && !name->isEmpty())
        co_return name;

    const auto plans = co_await m_panelClient->fetchPlans();
    if (!guard)
        co_return std::nullopt;
    qCDebug(lcApp).noquote() << QStringLiteral("获取到套餐列表: ") + QString::number(plans.size())
            + QStringLiteral("个套餐");
    // The first plan with the id wins. An id still at 0 after the loop is read as no match, which
    // cannot clash with a wanted id because the caller never asks for plan 0.
    V2BoardPlan match;
    for (const auto &plan : plans) {
        if (plan.id == planId) {
            match = plan;
            break;
        }
    }
    qCDebug(lcApp).noquote() << QStringLiteral("匹配到的套餐: id=") + QString::number(match.id)
            + QStringLiteral(", name=") + match.name;
    if (match.id != 0)
        co_return match.name;
    co_return name;
}

QCoro::Task<void> AppProvider::refreshUserInfo()
{
    const auto guard = _guard();
    // The guard is tested after the retry has finished, since the object may vanish during that
    // wait.
    if (!co_await _retryOfflineSignIn() || !guard)
        co_return;
    co_await _loadUserInfo();
}

// Success depends only on the panel's login answer: if the user or node request fails afterwards,
// the sign-in stands and the result is still true.
QCoro::Task<bool> AppProvider::login(QString email, QString password)
{
    _setLoading(true);
    _clearError();
    // Reset before the wait so that an earlier attempt's reason is not taken for this one's.
    m_lastSignInFailure = SignInFailure::None;
    const auto guard = _guard();
    const auto result = co_await m_panelClient->login(email, password);
    if (!guard)
        co_return false;
    bool ok = false;
    // A success without a user is handled as a failed sign-in.
    if (result.success && result.user) {
        m_user = result.user;
        m_authState = AuthState::authenticated;
        m_offline = false;
        _storeCredential(result);
        co_await _loadUserInfo();
        if (!guard)
            co_return false;
        co_await _loadNodes();
        if (!guard)
            co_return false;
        co_await m_secureStorage.settle(); // the sign-in is in the keychain before we go on
        if (!guard)
            co_return false;
        notifyListeners();
        ok = true;
    } else {
        m_lastSignInFailure
            = isUnreachable(result.failure) ? SignInFailure::Unreachable : SignInFailure::Refused;
        _setError(result.failure);
    }
    _setLoading(false);
    co_return ok;
}

// Uses one credential per sign-in, auth_data before token, the same precedence as at start-up.
// Empty text counts as absent.
void AppProvider::_storeCredential(const PanelResult &result)
{
    if (result.authData && !result.authData->isEmpty()) {
        m_panelClient->setAuthDataAuthorization(*result.authData);
        m_secureStorage.saveSecureData(Key::authData, *result.authData);
    } else if (result.token && !result.token->isEmpty()) {
        m_panelClient->setAuthToken(*result.token);
        m_secureStorage.saveSecureData(Key::authToken, *result.token);
    }
    // A crash before the next write must not lose the sign-in.
    m_store->flush();
}

// Only creates the account: neither the sign-in state nor m_user changes, so a login has to
// follow.
QCoro::Task<bool> AppProvider::registerAccount(
    QString email, QString password, QString emailCode, QString inviteCode)
{
    _setLoading(true);
    _clearError();
    // An empty invite field is passed on as no code at all.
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
        _setError(orFailure(result.failure, Failure::Kind::RegisterFailed));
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
    // The tunnel is taken down while the session still exists. The result is not looked at, so a
    // failed disconnect does not stop the sign-out.
    if (m_isVpnConnected) {
        co_await disconnectVpn();
        if (!guard)
            co_return;
    }
    co_await m_panelClient->logout();
    if (!guard)
        co_return;
    // There is no wait from here to the notification, so listeners see the session gone as a
    // whole. The local clean-up does not depend on how the panel answered.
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
    m_store->remove(Key::cacheUserTimestamp);
    m_store->remove(Key::cacheNodesTimestamp);
    // Signed out for good: a crash now must not sign the next run in again.
    m_store->flush();
    notifyListeners();
    // Comes last because listeners need not wait for the keychain; nothing of this object is used
    // afterwards, so no guard test follows.
    co_await m_secureStorage.settle();
}

// Drops a sign-in the panel has refused. Unlike logout it keeps the remembered node, so the next
// sign-in can select it again. It leaves m_authState and the notification to its callers.
void AppProvider::_clearAuthData()
{
    m_secureStorage.removeSecureData(Key::authToken);
    m_secureStorage.removeSecureData(Key::authData);
    m_store->remove(Key::cacheUser);
    m_store->remove(Key::cacheNodes);
    m_store->remove(Key::cacheTimestamp);
    m_store->remove(Key::cacheUserTimestamp);
    m_store->remove(Key::cacheNodesTimestamp);
    m_store->flush();
    m_user.reset();
    m_nodes.clear();
    m_selectedNode.reset();
    m_offline = false;
}

// A redeemed card can change the plan, so the account and the nodes are loaded again before the
// call ends. The panel's result is a local copy, returned even when the object has gone; a failure
// without a message sets no error and shows only in that result.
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
        _setError(orFailure(result.failure, Failure::Kind::RedeemFailed));
    }
    _setLoading(false);
    co_return result;
}
