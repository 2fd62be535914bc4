#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <optional>

// The panel's behaviour without sockets: one request in, one answer out, on a JSON state.
// TestPanel puts it behind an HTTP server and adds delays and faults.
namespace PanelDetail {

struct Request
{
    QByteArray method;
    QString path; // absolute, decoded
    QUrlQuery query;
    QMap<QByteArray, QByteArray> headers; // names lower-cased
    QByteArray body;
};

struct Reply
{
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
};

class PanelBackend
{
public:
    PanelBackend();

    /// Replaces the state with `seed` after filling in defaults and turning the relative times
    /// ("expired_in_days", "created_days_ago", ...) into Unix times. On failure the state is
    /// left unchanged and `error` says why.
    bool load(const nlohmann::json &seed, QString *error = nullptr);
    [[nodiscard]] nlohmann::json &state() { return m_state; }

    [[nodiscard]] Reply handle(const Request &request, const QUrl &root);

    bool markOrderPaid(const QString &tradeNo);
    [[nodiscard]] std::optional<int> orderStatus(const QString &tradeNo) const;
    [[nodiscard]] QString lastEmailCode(const QString &email) const;
    [[nodiscard]] QString authDataFor(const QString &email) const;
    void setSubscriptionLinks(const QString &email, const QStringList &links);
    bool setBalance(const QString &email, std::int64_t cents);
    [[nodiscard]] std::optional<std::int64_t> balance(const QString &email) const;

    // Called when a code is "mailed", and when a paid checkout opened a payment page.
    std::function<void(const QString &email, const QString &code)> onEmailCodeSent;
    std::function<void(const QString &tradeNo)> onCheckedOut;

private:
    struct Context;
    using Handler = Reply (PanelBackend::*)(Context &);
    struct Route
    {
        const char *method;
        const char *path; // below "/api/v1"
        bool needsAuth;
        Handler handler;
    };
    static const QList<Route> &routes();

    Reply login(Context &c);
    Reply registerAccount(Context &c);
    Reply forget(Context &c);
    Reply sendEmailVerify(Context &c);
    Reply userInfo(Context &c);
    Reply getSubscribe(Context &c);
    Reply planFetch(Context &c);
    Reply orderFetch(Context &c);
    Reply orderSave(Context &c);
    Reply orderCheckout(Context &c);
    Reply orderCheck(Context &c);
    Reply orderCancel(Context &c);
    Reply paymentMethods(Context &c);
    Reply noticeFetch(Context &c);
    Reply redeemGiftCard(Context &c);
    Reply clientSubscribe(const Request &request);
    Reply payPage(const Request &request, const QString &tradeNo, const QUrl &root);
    Reply staticFile(const QString &name);

    nlohmann::json *userByEmail(const QString &email);
    [[nodiscard]] const nlohmann::json *userByEmail(const QString &email) const;
    nlohmann::json *userById(std::int64_t id);
    nlohmann::json *userByAuth(const Request &request);
    nlohmann::json *orderByTradeNo(const QString &tradeNo);
    [[nodiscard]] const nlohmann::json *orderByTradeNo(const QString &tradeNo) const;
    [[nodiscard]] const nlohmann::json *planById(std::int64_t id) const;
    [[nodiscard]] bool isAvailable(const nlohmann::json &user) const;
    [[nodiscard]] QStringList linksOf(const nlohmann::json &user) const;
    bool checkEmailCode(const QString &email, const nlohmann::json &given, QString *error);
    nlohmann::ordered_json signInData(const nlohmann::json &user) const;
    QString newTradeNo() const;
    void openPlan(nlohmann::json &user, const nlohmann::json &order);

    nlohmann::json m_state;
};

} // namespace PanelDetail
