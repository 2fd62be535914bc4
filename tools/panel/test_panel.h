#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class QAbstractHttpServer;

/// A small V2Board-compatible panel for the demo and the tests: every endpoint the client uses
/// under "/api/v1", the subscription download and a payment page, with in-memory state seeded
/// from JSON. It behaves like real panels do (raw auth_data in "authorization", 403 without it,
/// refusals as 500 {"message"}, 422 for malformed input, no "/user/logout" route), and tests can
/// inject faults per path.
class TestPanel : public QObject
{
    Q_OBJECT
public:
    struct Fault
    {
        enum class Kind {
            Respond, // answer with `status`, `body`, `contentType` after `delayMs`
            Drop, // close the connection without an answer after `delayMs`
            StallAfterHeaders, // send the status line and headers, then never the body
            Hang, // read the request and never answer
            Delay, // answer normally, but only after `delayMs`
            Endless, // send the head without a length, then `body` (or filler) over and over
                     // until the client goes (or 1 GiB has gone out)
            Drip, // send the head announcing `stallContentLength`, then the body one byte
                  // every `dripIntervalMs`
        };
        Kind kind = Kind::Respond;
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        int delayMs = 0;
        int remaining = -1; // how many requests it applies to; -1: until cleared
        // StallAfterHeaders announces this Content-Length (at least the body's size plus one)
        // and sends `body`, usually empty, as the only part of it that ever arrives.
        int stallContentLength = 1024;
        int dripIntervalMs = 1000;
        // Respond adds these to its head, e.g. {"Location", "http://127.0.0.1:1234/x"}.
        QList<QPair<QByteArray, QByteArray>> headers;
    };

    struct RecordedRequest
    {
        QByteArray method;
        QString path; // absolute path, e.g. "/api/v1/user/info"
        QString query; // undecoded query string without "?"
        QMap<QByteArray, QByteArray> headers; // names lower-cased
        QByteArray body;
    };

    /// Starts with the demo seed loaded; nothing listens until `listen`.
    explicit TestPanel(QObject *parent = nullptr);
    ~TestPanel() override;

    /// Replaces the state with the built-in demo seed (the JSON file bundled as a resource).
    bool loadDemoSeed();
    /// Replaces the state; on failure the state stays as it was and `lastError` says why.
    bool loadSeed(const nlohmann::json &seed);
    bool loadSeedFile(const QString &path);
    /// The built-in demo seed as it is stored (relative times not yet resolved), as JSON and as
    /// the file's text.
    [[nodiscard]] static nlohmann::json demoSeed();
    [[nodiscard]] static QByteArray demoSeedText();
    [[nodiscard]] QString lastError() const;

    bool listen(const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 0);
    [[nodiscard]] quint16 port() const;
    /// "http://127.0.0.1:PORT": the server root.
    [[nodiscard]] QUrl rootUrl() const;
    /// What the client's deployment setting "panel host" must hold to reach this panel.
    [[nodiscard]] QString panelHost() const;

    /// `path` is relative to "/api/v1" ("/user/info") or absolute ("/api/v1/client/subscribe").
    void setFault(const QString &path, const Fault &fault);
    void clearFaults();

    [[nodiscard]] QList<RecordedRequest> requests() const;
    [[nodiscard]] std::optional<RecordedRequest> lastRequest(const QString &path) const;
    void clearRequests();

    /// The live state: the seed with defaults filled in, relative times ("expired_in_days",
    /// "created_days_ago", ...) turned into Unix times, and the sent codes under "email_codes".
    /// Tests may read and change it.
    [[nodiscard]] nlohmann::json &state();

    /// The e-mail code last sent to `email` by sendEmailVerify, empty when none.
    [[nodiscard]] QString lastEmailCode(const QString &email) const;
    /// The auth_data a successful sign-in of `email` receives.
    [[nodiscard]] QString authDataFor(const QString &email) const;
    /// Marks an order paid (status 3) as a payment provider's callback would.
    bool markOrderPaid(const QString &tradeNo);
    [[nodiscard]] std::optional<int> orderStatus(const QString &tradeNo) const;
    /// Replaces the share links of `email`'s subscription.
    void setSubscriptionLinks(const QString &email, const QStringList &links);
    /// Sets the account balance of `email`, in cents; false when there is no such account.
    bool setBalance(const QString &email, qint64 cents);
    /// The account balance of `email` in cents; nullopt when there is no such account.
    [[nodiscard]] std::optional<qint64> balance(const QString &email) const;

Q_SIGNALS:
    void requestReceived(const QString &path);
    /// sendEmailVerify "mailed" `code` to `email`.
    void emailCodeSent(const QString &email, const QString &code);

private:
    class Private;
    std::unique_ptr<Private> d;
};
