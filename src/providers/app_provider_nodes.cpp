// The state object's node list and connection: loading and caching the subscription's nodes,
// the remembered selection, connect, disconnect, switch, latency, auto-connect, and following a
// core that ends on its own.

#include "app_provider.h"
#include "providers/app_provider_keys.h"
#include "services/vpn_service.h"
#include "utils/log_categories.h"
#include "utils/preferences_store.h"

#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace Key = AppProviderKeys;

namespace {

/// The node cache's text, made on a worker thread: megabytes for a large subscription.
QString encodeNodeCache(const QList<V2BoardNode> &nodes)
{
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const auto &node : nodes)
        array.push_back(node.toJson());
    return QString::fromStdString(array.dump());
}

} // namespace

QCoro::Task<bool> AppProvider::_loadNodes()
{
    const auto guard = _guard();
    qCDebug(lcApp).noquote() << QStringLiteral("开始加载节点列表...");
    const auto address = co_await m_panelClient->fetchSubscriptionUrl();
    if (!guard)
        co_return false;
    // A failed request or download keeps the list: it is not an empty subscription.
    const auto failed = [this](const Failure &why) {
        const auto failure = why.during(Failure::Step::LoadNodes);
        qCDebug(lcApp).noquote() << failure.text();
        _setError(failure);
        return false;
    };
    if (address.failed)
        co_return failed(address.why);
    if (!address.url) {
        qCDebug(lcApp).noquote() << QStringLiteral("未能获取到订阅地址");
        _setError(Failure(Failure::Kind::NoSubscription));
        co_return false;
    }
    qCDebug(lcApp).noquote() << QStringLiteral("获取到订阅地址，开始解析节点...");
    auto nodes = co_await m_panelClient->downloadSubscription(*address.url);
    if (!guard)
        co_return false;
    if (!nodes)
        co_return failed(Failure(Failure::Kind::SubscriptionDownload));
    // A refresh mostly brings the list we hold, whose text the cache holds already (the list
    // came from it or was cached with it). Otherwise the text is made before the list is taken,
    // so that the list, its cache and the notification follow each other without a wait.
    const bool cached
        = !m_nodes.isEmpty() && *nodes == m_nodes && m_store->contains(Key::cacheNodes);
    QString cacheText;
    if (!cached) {
        cacheText = co_await QtConcurrent::run(encodeNodeCache, *nodes);
        if (!guard)
            co_return false;
    }
    m_nodes = std::move(*nodes);
    qCDebug(lcApp).noquote() << QStringLiteral("节点加载完成，共 ")
            + QString::number(m_nodes.size()) + QStringLiteral(" 个节点");

    if (!cached)
        m_store->setValue(Key::cacheNodes, cacheText);
    _saveCacheWithTimestamp(Key::cacheNodesTimestamp);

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
    const auto guard = _guard();
    // Counted by hand, never by a scope object: past a missing guard nothing of this object
    // may be touched.
    ++m_vpnOperations;
    const bool ok = co_await m_vpnService->switchNode(node);
    if (!guard)
        co_return;
    --m_vpnOperations;
    if (!ok)
        qCDebug(lcApp).noquote() << QStringLiteral(
            "平滑切换节点失败，保持原连接状态或用户可手动重连");
    // A failed switch may have taken the core down on the way.
    _followVpnStatus(false);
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
        _setError(Failure(Failure::Kind::NoNodeSelected));
        co_return false;
    }
    if (m_connectionState == ConnectionState::connecting
        || m_connectionState == ConnectionState::disconnecting)
        co_return false;
    _setConnectionState(ConnectionState::connecting);
    _setLoading(true);
    _clearError();
    const auto node = *m_selectedNode;
    const auto guard = _guard();
    const auto disconnects = m_disconnectCount;
    ++m_vpnOperations;
    const bool ok = co_await m_vpnService->connect(node);
    if (!guard)
        co_return ok;
    --m_vpnOperations;
    if (m_disconnectCount != disconnects) {
        // A disconnect cancelled this connect (it may have ended already): its own end decides
        // what is shown.
        _setLoading(false);
        co_return false;
    }
    if (ok) {
        m_isVpnConnected = true;
        m_store->setValue(Key::vpnConnected, true);
        _setConnectionState(ConnectionState::connected);
    } else {
        _setConnectionState(ConnectionState::failed, ConnectionFailure::connectFailed);
        _setError(Failure(Failure::Kind::ConnectFailed));
    }
    _setLoading(false);
    co_return ok;
}

QCoro::Task<bool> AppProvider::disconnectVpn()
{
    ++m_disconnectCount;
    _setConnectionState(ConnectionState::disconnecting);
    _setLoading(true);
    _clearError();
    const auto guard = _guard();
    ++m_vpnOperations;
    const bool ok = co_await m_vpnService->disconnect();
    if (!guard)
        co_return ok;
    --m_vpnOperations;
    if (ok) {
        m_isVpnConnected = false;
        m_store->setValue(Key::vpnConnected, false);
        _setConnectionState(ConnectionState::disconnected);
    } else {
        _setConnectionState(
            m_isVpnConnected ? ConnectionState::connected : ConnectionState::disconnected);
        _setError(Failure(Failure::Kind::DisconnectFailed));
    }
    _setLoading(false);
    co_return ok;
}

void AppProvider::_setConnectionState(ConnectionState state, ConnectionFailure failure)
{
    // Listeners hear of it with the next notification.
    m_connectionState = state;
    m_connectionFailure = state == ConnectionState::failed ? failure : ConnectionFailure::none;
}

void AppProvider::_followVpnStatus(bool engineDown)
{
    // Only the way down is followed: a connection comes up through connectVpn alone.
    const bool facadeDown
        = !m_vpnService->isConnected() && m_vpnService->status() == VpnStatus::disconnected;
    if (m_vpnOperations > 0 || !m_isVpnConnected || (!engineDown && !facadeDown))
        return;
    // An end the engine was asked for elsewhere (the exit clean-up, the command line) is no drop.
    const bool dropped = !std::exchange(m_engineEnding, false);
    qCDebug(lcApp).noquote() << QStringLiteral("Xray核心已自行停止，连接已断开");
    m_isVpnConnected = false;
    m_store->setValue(Key::vpnConnected, false);
    if (dropped)
        _setConnectionState(ConnectionState::failed, ConnectionFailure::dropped);
    else
        _setConnectionState(ConnectionState::disconnected);
    notifyListeners();
    if (dropped)
        Q_EMIT connectionDropped();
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
