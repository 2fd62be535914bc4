#pragma once

#include "config/deployment_settings.h"
#include "models/v2board_models.h"
#include "services/engine_status.h"
#include "services/v2board_service.h"
#include "utils/clock.h"
#include "utils/guard.h"
#include "utils/network_utils.h"
#include "utils/secure_storage.h"
#include "utils/status_text.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class PreferencesStore;
class VpnService;

/// Where the sign-in stands. Registered with the meta-object, which gives its text form through
/// `statusText`: "AuthState." followed by the value's name.
namespace AppState {
Q_NAMESPACE
enum class AuthState { unknown, authenticating, authenticated, unauthenticated };
Q_ENUM_NS(AuthState)
} // namespace AppState
using AppState::AuthState;

enum class ThemeMode { system, light, dark };

/// Where the connection stands, as the window, the tray and the command line show it. `failed`
/// is "not connected" with a reason (`ConnectionFailure`).
enum class ConnectionState { disconnected, connecting, connected, disconnecting, failed };
enum class ConnectionFailure { none, connectFailed, dropped };

/// The two parts of the account cache.
enum class CachePart { User, Nodes };

/// Why the last `login` failed: the panel refused it (a wrong password, a blocked account, any
/// answer that is not a sign-in), or the panel could not be reached (no connection, a time-out).
enum class SignInFailure { None, Refused, Unreachable };

/// The one central state object: sign-in, account, node list and selection, connection flag,
/// orders, busy flag and last error, theme and language. Screens and the command line read its
/// fields, call its operations and refresh on `changed()`. Operations never throw: a failure
/// becomes `errorMessage` and a neutral result.
class AppProvider : public QObject
{
    Q_OBJECT
public:
    struct Dependencies
    {
        DeploymentSettings settings;
        PreferencesStore *store = nullptr; // must outlive the object
        VpnService *vpnService = nullptr; // the process-wide facade; must outlive the object
        CredentialVault *vault = nullptr; // the OS keychain, if used; must outlive the object
        // The panel clients the composition root owns (they must outlive the object): one that
        // carries the sign-in, one that never does (the password reset). Made here when null.
        V2BoardService *panelClient = nullptr;
        V2BoardService *resetClient = nullptr;
        NetworkUtils::Resolver resolver = NetworkUtils::systemResolver();
        Clock clock = systemClock();
        int autoConnectDelayMs = 2000;
    };

    explicit AppProvider(Dependencies dependencies, QObject *parent = nullptr);
    ~AppProvider() override;

    // Fields the screens read.
    [[nodiscard]] V2BoardService &panelClient() { return *m_panelClient; }
    /// A client of the same panel that never carries the sign-in, for the password reset.
    [[nodiscard]] V2BoardService &resetClient() { return *m_resetClient; }
    [[nodiscard]] VpnService &vpnService() { return *m_vpnService; }
    [[nodiscard]] PreferencesStore &preferences() { return *m_store; }
    [[nodiscard]] const NetworkUtils &networkUtils() const { return m_networkUtils; }
    [[nodiscard]] SecureStorage &secureStorage() { return m_secureStorage; }
    [[nodiscard]] bool isLoading() const { return m_isLoading; }
    [[nodiscard]] AuthState authState() const { return m_authState; }
    [[nodiscard]] const std::optional<V2BoardUser> &user() const { return m_user; }
    [[nodiscard]] const QList<V2BoardNode> &nodes() const { return m_nodes; }
    [[nodiscard]] const std::optional<V2BoardNode> &selectedNode() const { return m_selectedNode; }
    [[nodiscard]] bool isVpnConnected() const { return m_isVpnConnected; }
    /// The one connection state the front ends read: it moves through `connecting` and
    /// `disconnecting` while `connectVpn` and `disconnectVpn` wait, and to `failed` when a
    /// connect fails or the connection ends on its own (`connectionDropped`).
    [[nodiscard]] ConnectionState connectionState() const { return m_connectionState; }
    [[nodiscard]] ConnectionFailure connectionFailure() const { return m_connectionFailure; }
    /// The core's status as the engine has it now; `disconnected` without an engine.
    [[nodiscard]] XrayStatus coreStatus() const;
    /// The last failure's fixed text; empty when none.
    [[nodiscard]] QString errorMessage() const { return m_failure.text(); }
    /// The last failure, typed; `errorMessage` is its fixed text. Screens translate this one.
    [[nodiscard]] const Failure &failure() const { return m_failure; }
    [[nodiscard]] const QList<V2BoardOrder> &orders() const { return m_orders; }
    [[nodiscard]] ThemeMode themeMode() const { return m_themeMode; }
    [[nodiscard]] const QString &language() const { return m_language; }
    /// The stored sign-in was kept at start-up although the panel could not be asked (no
    /// network, a time-out, a server error): the account and nodes are the cached ones, and the
    /// next refresh asks the panel again.
    [[nodiscard]] bool isOffline() const { return m_offline; }
    /// How the last `login` ended: None after a success (and before any login), otherwise
    /// whether the panel refused the sign-in or could not be reached. `errorMessage` holds the
    /// text either way.
    [[nodiscard]] SignInFailure lastSignInFailure() const { return m_lastSignInFailure; }
    /// When `part` of the cache was last written, in milliseconds since the Unix epoch; nullopt
    /// when that is not known (never written, removed, or written before this was recorded).
    /// Front ends compare it across a load to tell a fresh answer from a cached one.
    [[nodiscard]] std::optional<qint64> cacheWrittenAt(CachePart part) const;

    /// The start-up sequence: facade, stored theme and language, stored sign-in with cache,
    /// account and nodes, then auto-connect after a short delay.
    QCoro::Task<void> initialize();
    /// The start-up sequence without the auto-connect: facade, stored theme and language, stored
    /// sign-in with cache, account and nodes. For front ends that must not connect on their own.
    QCoro::Task<void> restoreSession();
    QCoro::Task<void> setLanguage(QString code);
    QCoro::Task<void> setThemeMode(ThemeMode mode);

    // Sign-in and account.
    /// `email` is trimmed by the caller.
    QCoro::Task<bool> login(QString email, QString password);
    /// Registers without signing in; an empty invite code counts as none.
    QCoro::Task<bool> registerAccount(
        QString email, QString password, QString emailCode, QString inviteCode);
    QCoro::Task<bool> sendEmailCode(QString email);
    QCoro::Task<void> logout();
    QCoro::Task<void> refreshUserInfo();
    QCoro::Task<PanelResult> redeemGiftCard(QString code);

    // Commerce and notices, passed through to the panel client.
    QCoro::Task<QList<V2BoardPlan>> loadPlans();
    /// Sets `orders` and notifies; true when the panel gave the list. On failure `orders`
    /// stays and nothing is notified.
    QCoro::Task<bool> refreshOrders();
    QCoro::Task<std::optional<QString>> createPlanOrder(QString period, std::int64_t planId);
    QCoro::Task<QList<V2BoardPaymentMethod>> loadPaymentMethods();
    QCoro::Task<std::optional<V2BoardCheckoutResult>> checkoutPlanOrder(
        V2BoardPaymentMethod method, QString tradeNo);
    QCoro::Task<std::optional<std::int64_t>> checkOrderStatus(QString tradeNo);
    QCoro::Task<bool> cancelOrder(QString tradeNo);
    QCoro::Task<QList<V2BoardNotice>> loadNotices();
    // The same lists, but nullopt when the panel could not be asked or its answer was no list
    // of records: a failed fetch is not an empty list.
    QCoro::Task<std::optional<QList<V2BoardPlan>>> fetchPlanList();
    QCoro::Task<std::optional<QList<V2BoardPaymentMethod>>> fetchPaymentMethodList();
    QCoro::Task<std::optional<QList<V2BoardNotice>>> fetchNoticeList();

    // Nodes and connection.
    /// Reloads the node list; true when the subscription was downloaded (an empty one
    /// included). On failure the list stays and `errorMessage` says why.
    QCoro::Task<bool> refreshNodes();
    /// Selects `node`, remembers it by its share link and, while connected, switches to it.
    void selectNode(const V2BoardNode &node);
    QCoro::Task<bool> connectVpn();
    /// Also cancels a connect under way: the connect then ends false without an error, and the
    /// state goes through `disconnecting` to `disconnected` with the proxy off.
    QCoro::Task<bool> disconnectVpn();
    QCoro::Task<int> getNodeLatency(V2BoardNode node);
    QCoro::Task<void> delayedAutoConnect();
    QCoro::Task<void> checkAutoConnect();

    /// Milliseconds a cache entry stays valid.
    static constexpr qint64 kCacheLifetimeMs = 86'400'000;

Q_SIGNALS:
    /// Every notification of the listeners.
    void changed();
    /// The connection ended on its own (the core died or was killed), not through
    /// `disconnectVpn`. Sent after the listeners have been notified of the `failed` state.
    void connectionDropped();
    /// The core's every status as the engine reports it, at once (none without an engine):
    /// for what follows each moment of the connection, such as the desktop notices.
    void coreStatusChanged(XrayStatus status);

private:
    void notifyListeners() { Q_EMIT changed(); }
    void _setLoading(bool flag);
    void _setError(const Failure &failure);
    void _clearError();

    /// What the panel said to the stored sign-in.
    enum class AuthCheck { Valid, Refused, Unreachable };

    QCoro::Task<void> _validateAuthAndLoadData();
    QCoro::Task<AuthCheck> _validateAuth();
    /// After an offline start: asks the panel again; false when the refresh cannot go on.
    QCoro::Task<bool> _retryOfflineSignIn();
    QCoro::Task<void> _loadCachedData();
    [[nodiscard]] bool _isCacheValid() const;
    /// Writes the shared cache time and the time of one part (its key in AppProviderKeys).
    void _saveCacheWithTimestamp(const QString &partKey);
    QCoro::Task<void> _loadUserInfo();
    /// The plan's name when the account names none: from the subscription information, else
    /// from the plan list. nullopt when neither has it.
    QCoro::Task<std::optional<QString>> _resolvePlanName(std::int64_t planId);
    void _storeCredential(const PanelResult &result);
    void _clearAuthData();
    QCoro::Task<bool> _loadNodes();
    void _persistLastNode(const V2BoardNode &node);
    void _selectRememberedNode();
    QCoro::Task<void> switchTo(V2BoardNode node);
    /// The engine's status, at once from the engine and as the facade mirrors it: a core that
    /// ended on its own (it died, or was killed) takes the connection down with it.
    /// `engineDown` says that the engine itself has just reported the core gone.
    void _followVpnStatus(bool engineDown);
    void _setConnectionState(ConnectionState state, ConnectionFailure failure = {});
    /// Waits on a timer owned by this object: the wait ends early when the object goes, so a
    /// coroutine left waiting is never resumed into a dead object, nor left suspended forever.
    QCoro::Task<void> _sleep(int ms);
    template <typename T> QCoro::Task<std::optional<QList<T>>> _fetchList(QString path);

    /// A guard for coroutines: null from the start of the destructor on, before anything the
    /// destructor ends can resume them.
    [[nodiscard]] Guard _guard() const { return m_lifetime.guard(); }

    Lifetime m_lifetime; // ended first by the destructor
    PreferencesStore *m_store;
    VpnService *m_vpnService;
    // A child, destroyed after the guards of pending coroutines are cleared.
    V2BoardService *m_panelClient;
    V2BoardService *m_resetClient;
    SecureStorage m_secureStorage;
    NetworkUtils m_networkUtils;
    Clock m_clock;
    int m_autoConnectDelayMs;

    bool m_isLoading = false;
    int m_loadingCount = 0;
    AuthState m_authState = AuthState::unknown;
    std::optional<V2BoardUser> m_user;
    QList<V2BoardNode> m_nodes;
    std::optional<V2BoardNode> m_selectedNode;
    bool m_isVpnConnected = false;
    ConnectionState m_connectionState = ConnectionState::disconnected;
    ConnectionFailure m_connectionFailure = ConnectionFailure::none;
    // The engine reported "disconnecting": the end that follows was asked for, not a drop.
    bool m_engineEnding = false;
    // Disconnects started so far: a connect that sees the count change while it waits was
    // cancelled by one.
    int m_disconnectCount = 0;
    // Connects, disconnects and switches of our own under way: the facade's status passes
    // through disconnected during them, which is no dead core.
    int m_vpnOperations = 0;
    bool m_offline = false;
    SignInFailure m_lastSignInFailure = SignInFailure::None;
    Failure m_failure;
    QList<V2BoardOrder> m_orders;
    ThemeMode m_themeMode = ThemeMode::system;
    QString m_language = QStringLiteral("zh");
};
