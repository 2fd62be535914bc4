#pragma once

#include "config/deployment_settings.h"
#include "models/failure.h"
#include "models/v2board_models.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <optional>

class QNetworkAccessManager;
class QNetworkRequest;
class QSslConfiguration;

/// What a panel request ended with. A failure carries the status and decoded body when the
/// panel answered, or the kind of transport failure when it did not.
struct PanelReply
{
    enum class Failure {
        None,
        BadResponse,
        ConnectTimeout,
        ReceiveTimeout,
        ConnectionError,
        BadBody,
        TooLarge, // the answer went past its size cap; nothing of it is kept
        Other
    };

    Failure failure = Failure::None;
    int status = 0;
    bool hasResponse = false;
    Json body; // decoded JSON when the answer is declared as JSON, else its text as a JSON string
    ::Failure why; // the failure, typed

    [[nodiscard]] bool ok() const { return failure == Failure::None; }
    /// The failure's text form; empty when none.
    [[nodiscard]] QString errorText() const { return why.text(); }
};

/// The answer of sign-in, registration, password reset and gift-card redemption.
struct PanelResult
{
    bool success = false;
    QString message;
    std::optional<V2BoardUser> user; // "data" of login
    Json data; // "data" of registerAccount
    std::optional<QString> token;
    std::optional<QString> authData;
    Failure failure; // why it failed, if it did; `message` is its text form then
    QString panelMessage; // the panel's own words on success, as it sent them
};

/// The subscription address as the panel gave it. `failed` when the request or its answer went
/// wrong; otherwise `url` holds the address, or nullopt when the panel has none.
struct SubscriptionUrlReply
{
    bool failed = false;
    std::optional<QString> url;
    Failure why; // when failed
};

/// Client of the panel's HTTP API. Every operation sends one request and never throws: a
/// failure becomes the operation's neutral result.
class V2BoardService : public QObject
{
    Q_OBJECT
public:
    static constexpr int kConnectTimeoutMs = 10000;
    static constexpr int kReceiveTimeoutMs = 10000;
    static constexpr int kTotalTimeoutMs = 60000;
    static constexpr int kMaxRedirects = 5;
    static constexpr qint64 kMaxAnswerBytes = qint64(4) << 20;
    static constexpr qint64 kMaxSubscriptionBytes = qint64(32) << 20;

    /// How long a request may take. A request that has not reached the server after `connectMs`,
    /// whose answer pauses for `receiveMs`, or that is not done after `totalMs` fails.
    struct Timeouts
    {
        int connectMs = kConnectTimeoutMs;
        int receiveMs = kReceiveTimeoutMs;
        int totalMs = kTotalTimeoutMs;
    };

    explicit V2BoardService(const DeploymentSettings &settings, QObject *parent = nullptr);
    V2BoardService(
        const DeploymentSettings &settings, Timeouts timeouts, QObject *parent = nullptr);
    ~V2BoardService() override;

    [[nodiscard]] QUrl baseUrl() const { return m_baseUrl; }
    [[nodiscard]] Timeouts timeouts() const { return m_timeouts; }
    /// Applies to requests started afterwards.
    void setTimeouts(const Timeouts &timeouts) { m_timeouts = timeouts; }

    /// Whether a request to `target` may carry the sign-in: only to the panel's own origin
    /// (scheme, host, port), and over plain http only when that origin is a loopback host.
    [[nodiscard]] static bool carriesAuthorization(const QUrl &panelBase, const QUrl &target);

    void setAuthToken(const QString &token);
    void setAuthDataAuthorization(const QString &authData);
    /// The user's language code ("zh", "en", "th", "lo", "vi"). The panel answers in Chinese by
    /// default and knows English of the others, so every request carries
    /// "Content-Language: en-US" while the language is not "zh". Applies to later requests.
    void setLanguage(const QString &language) { m_language = language; }
    [[nodiscard]] QString language() const { return m_language; }
    /// The authorization header value requests carry now; empty when none.
    [[nodiscard]] QByteArray authorizationHeader() const { return m_authorization; }
    QCoro::Task<bool> logout();

    // Account
    QCoro::Task<PanelResult> login(const QString &email, const QString &password);
    QCoro::Task<PanelResult> registerAccount(const QString &email, const QString &emailCode,
        const std::optional<QString> &inviteCode, const QString &password);
    QCoro::Task<bool> sendEmailVerify(const QString &email);
    QCoro::Task<PanelResult> resetPassword(
        const QString &email, const QString &emailCode, const QString &password);
    QCoro::Task<V2BoardResponse<V2BoardUser>> getUserInfo();
    QCoro::Task<std::optional<Json>> getSubscriptionInfo();
    QCoro::Task<PanelResult> redeemGiftCard(const QString &giftCard);

    // Commerce and notices
    QCoro::Task<QList<V2BoardPlan>> fetchPlans();
    QCoro::Task<QList<V2BoardOrder>> fetchOrders();
    QCoro::Task<std::optional<QString>> createOrder(const QString &cycle, std::int64_t planId);
    QCoro::Task<std::optional<V2BoardCheckoutResult>> checkoutOrder(
        std::int64_t methodId, const QString &payment, const QString &tradeNo);
    QCoro::Task<std::optional<std::int64_t>> checkOrderStatus(const QString &tradeNo);
    QCoro::Task<bool> cancelOrder(const QString &tradeNo);
    QCoro::Task<QList<V2BoardPaymentMethod>> fetchPaymentMethods();
    QCoro::Task<QList<V2BoardNotice>> fetchNotices();

    // Subscription
    /// The subscription address; nullopt when the panel gave none (or null).
    QCoro::Task<std::optional<QString>> getSubscriptionUrl();
    /// Like getSubscriptionUrl, but tells a failed request from a panel that has no address.
    QCoro::Task<SubscriptionUrlReply> fetchSubscriptionUrl();
    /// The subscription's nodes: nullopt when the download failed, else the list (maybe empty).
    QCoro::Task<std::optional<QList<V2BoardNode>>> downloadSubscription(
        const QString &subscriptionUrl);
    /// The subscription's nodes, or an empty list when the download failed.
    QCoro::Task<QList<V2BoardNode>> parseSubscription(const QString &subscriptionUrl);

    /// One request with the shared conventions: `path` is appended to the base address unless
    /// it is an absolute address; `body` is sent as JSON when given. An answer longer than
    /// `maxBytes` fails as TooLarge. Redirects are followed here, at most kMaxRedirects, never
    /// from https to http; the sign-in goes only where carriesAuthorization allows, and not at
    /// all once a redirect has left the panel's origin.
    QCoro::Task<PanelReply> send(QByteArray method, QString path,
        std::optional<OrderedJson> body = std::nullopt,
        QList<std::pair<QString, QString>> query = {}, qint64 maxBytes = kMaxAnswerBytes);

private:
    template <typename T> QCoro::Task<QList<T>> fetchList(const char *path);
    [[nodiscard]] QUrl resolve(const QString &path) const;
    /// One request on the way to `url`, with the sign-in when `authorization` is not empty.
    [[nodiscard]] QNetworkRequest buildRequest(
        const QUrl &url, const QByteArray &authorization, bool english, bool withBody);
    const QSslConfiguration &sslConfiguration();
    /// The network access of this client, built on first use.
    QNetworkAccessManager *_network();

    QUrl m_baseUrl;
    Timeouts m_timeouts;
    QByteArray m_authorization;
    QString m_language = QStringLiteral("zh");
    QNetworkAccessManager *m_network = nullptr; // built on first use
    QString m_extraCaFile;
    std::unique_ptr<QSslConfiguration> m_ssl; // built on first use
};

/// How a failed registration or password reset is reported to the user.
enum class FailureTextTable { Register, Reset };
[[nodiscard]] Failure accountFailure(const PanelReply &reply, FailureTextTable table);
