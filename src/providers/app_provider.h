#pragma once

#include "config/deployment_settings.h"
#include "models/v2board_models.h"
#include "services/v2board_service.h"
#include "utils/clock.h"
#include "utils/network_utils.h"
#include "utils/secure_storage.h"

#include <QList>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class PreferencesStore;
class VpnService;

enum class AuthState { unknown, authenticating, authenticated, unauthenticated };
/// "AuthState." followed by the value's name.
[[nodiscard]] QString statusText(AuthState state);

enum class ThemeMode { system, light, dark };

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
        NetworkUtils::Resolver resolver = NetworkUtils::systemResolver();
        Clock clock = systemClock();
        int autoConnectDelayMs = 2000;
    };

    explicit AppProvider(Dependencies dependencies, QObject *parent = nullptr);
    ~AppProvider() override;

    // Fields the screens read.
    [[nodiscard]] V2BoardService &panelClient() { return *m_panelClient; }
    [[nodiscard]] VpnService &vpnService() { return *m_vpnService; }
    [[nodiscard]] PreferencesStore &preferences() { return *m_store; }
    [[nodiscard]] const NetworkUtils &networkUtils() const { return m_networkUtils; }
    [[nodiscard]] bool isLoading() const { return m_isLoading; }
    [[nodiscard]] AuthState authState() const { return m_authState; }
    [[nodiscard]] const std::optional<V2BoardUser> &user() const { return m_user; }
    [[nodiscard]] const QList<V2BoardNode> &nodes() const { return m_nodes; }
    [[nodiscard]] const std::optional<V2BoardNode> &selectedNode() const { return m_selectedNode; }
    [[nodiscard]] bool isVpnConnected() const { return m_isVpnConnected; }
    [[nodiscard]] const QString &errorMessage() const { return m_errorMessage; }
    [[nodiscard]] const QList<V2BoardOrder> &orders() const { return m_orders; }
    [[nodiscard]] ThemeMode themeMode() const { return m_themeMode; }
    [[nodiscard]] const QString &language() const { return m_language; }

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
    QCoro::Task<void> refreshOrders();
    QCoro::Task<std::optional<QString>> createPlanOrder(QString period, std::int64_t planId);
    QCoro::Task<QList<V2BoardPaymentMethod>> loadPaymentMethods();
    QCoro::Task<std::optional<V2BoardCheckoutResult>> checkoutPlanOrder(
        V2BoardPaymentMethod method, QString tradeNo);
    QCoro::Task<std::optional<std::int64_t>> checkOrderStatus(QString tradeNo);
    QCoro::Task<bool> cancelOrder(QString tradeNo);
    QCoro::Task<QList<V2BoardNotice>> loadNotices();

    // Nodes and connection.
    QCoro::Task<void> refreshNodes();
    /// Selects `node`, remembers it by its share link and, while connected, switches to it.
    void selectNode(const V2BoardNode &node);
    QCoro::Task<bool> connectVpn();
    QCoro::Task<bool> disconnectVpn();
    QCoro::Task<int> getNodeLatency(V2BoardNode node);
    QCoro::Task<void> delayedAutoConnect();
    QCoro::Task<void> checkAutoConnect();

    /// Milliseconds a cache entry stays valid.
    static constexpr qint64 kCacheLifetimeMs = 86'400'000;

Q_SIGNALS:
    /// Every notification of the listeners.
    void changed();

private:
    void notifyListeners() { Q_EMIT changed(); }
    void _setLoading(bool flag);
    void _setError(const QString &text);
    void _clearError();

    QCoro::Task<void> _validateAuthAndLoadData();
    QCoro::Task<bool> _validateAuth();
    void _loadCachedData();
    [[nodiscard]] bool _isCacheValid() const;
    void _saveCacheWithTimestamp();
    QCoro::Task<void> _loadUserInfo();
    void _clearAuthData();
    QCoro::Task<void> _loadNodes();
    void _persistLastNode(const V2BoardNode &node);
    void _selectRememberedNode();
    QCoro::Task<void> switchTo(V2BoardNode node);

    PreferencesStore *m_store;
    VpnService *m_vpnService;
    std::unique_ptr<V2BoardService> m_panelClient;
    SecureStorage m_secureStorage;
    NetworkUtils m_networkUtils;
    Clock m_clock;
    int m_autoConnectDelayMs;

    bool m_isLoading = false;
    AuthState m_authState = AuthState::unknown;
    std::optional<V2BoardUser> m_user;
    QList<V2BoardNode> m_nodes;
    std::optional<V2BoardNode> m_selectedNode;
    bool m_isVpnConnected = false;
    QString m_errorMessage;
    QList<V2BoardOrder> m_orders;
    ThemeMode m_themeMode = ThemeMode::system;
    QString m_language = QStringLiteral("zh");
};
