#pragma once

#include "panel_backend.h"

#include <nlohmann/json.hpp>

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUrl>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

// What the panel's endpoints share: JSON access with the panel's loose typing, the answers it
// gives, and its input validation. Only the backend's own files include this.
namespace PanelDetail {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

inline constexpr std::int64_t kGigabyte = 1073741824;
inline constexpr double kDaySeconds = 86400.0;

inline const QString kApiBase = QStringLiteral("/api/v1");
inline const QStringList kPeriods = {
    QStringLiteral("month_price"),
    QStringLiteral("quarter_price"),
    QStringLiteral("half_year_price"),
    QStringLiteral("year_price"),
    QStringLiteral("two_year_price"),
    QStringLiteral("three_year_price"),
    QStringLiteral("onetime_price"),
    QStringLiteral("reset_price"),
};

// Key order of the panel's records, as its database columns come out.
inline const std::initializer_list<const char *> kPlanKeys
    = {"id", "group_id", "transfer_enable", "device_limit", "name", "speed_limit", "show", "sort",
        "renew", "content", "month_price", "quarter_price", "half_year_price", "year_price",
        "two_year_price", "three_year_price", "onetime_price", "reset_price",
        "reset_traffic_method", "capacity_limit", "created_at", "updated_at"};
inline const std::initializer_list<const char *> kOrderKeys = {"id", "invite_user_id", "user_id",
    "plan_id", "coupon_id", "payment_id", "type", "period", "trade_no", "callback_no",
    "total_amount", "handling_amount", "discount_amount", "surplus_amount", "refund_amount",
    "balance_amount", "surplus_order_ids", "status", "commission_status", "commission_balance",
    "actual_commission_balance", "paid_at", "created_at", "updated_at"};
inline const std::initializer_list<const char *> kUserInfoKeys
    = {"email", "transfer_enable", "last_login_at", "created_at", "banned", "remind_expire",
        "remind_traffic", "expired_at", "balance", "commission_balance", "plan_id", "discount",
        "commission_rate", "telegram_id", "uuid"};
inline const std::initializer_list<const char *> kSubscribeKeys
    = {"plan_id", "token", "expired_at", "u", "d", "transfer_enable", "email", "uuid"};
inline const std::initializer_list<const char *> kPaymentKeys
    = {"id", "name", "payment", "icon", "handling_fee_fixed", "handling_fee_percent"};
inline const std::initializer_list<const char *> kNoticeKeys
    = {"id", "title", "content", "show", "img_url", "tags", "created_at", "updated_at"};

// Reads a key of an object without inserting it; a missing key reads as null.
const json &field(const json &object, const char *key);
std::int64_t now();
std::string str(const QString &text);
QString qstr(const json &value);
std::optional<std::int64_t> intOf(const json &value);
std::int64_t intAt(const json &object, const char *key, std::int64_t fallback = 0);
bool isTrue(const json &value);
// The text a value has when the panel casts it with (string): 12345 and "12345" compare equal.
QString textOf(const json &value);
ojson ordered(const json &value);
ojson pick(const json &object, std::initializer_list<const char *> keys);
QString rootText(const QUrl &root);
QString expand(QString text, const QUrl &root, const QString &tradeNo = {});
void expandKey(ojson &object, const char *key, const QUrl &root);

// The panel speaks Chinese unless a request's "Content-Language" asks for English; it knows
// no other language.
bool wantsEnglish(const Request &request);
// `chinese` in English when `english` is set and the panel has an English text for it.
QString localized(const QString &chinese, bool english);

Reply jsonReply(int status, const ojson &body);
Reply dataReply(ojson data);
Reply failReply(int status, const QString &message);
Reply htmlReply(int status, const QString &title, const QString &inner);
Reply notFoundReply();
Reply methodNotAllowedReply();

// Collects field errors the way the panel's validator reports them: every failing field, each
// with a list of texts.
class FieldErrors
{
public:
    explicit FieldErrors(bool english = false)
        : m_english(english)
    { }
    /// `message` is the Chinese text; it is answered in English when the request asked for it.
    void add(const char *field, const QString &message)
    {
        m_errors[field].push_back(str(localized(message, m_english)));
    }
    [[nodiscard]] bool any() const { return !m_errors.empty(); }
    [[nodiscard]] Reply reply() const;

private:
    bool m_english;
    ojson m_errors = ojson::object();
};

bool filled(const json &input, const char *key);
void validateEmail(const json &input, FieldErrors &errors);
void validatePassword(const json &input, FieldErrors &errors);
// The body as the panel's framework sees it: JSON or form fields plus the query, strings
// trimmed (passwords excepted) and empty strings turned into null.
json inputOf(const Request &request);

QString randomText(int length, QStringView alphabet);
QString randomAuthData();
// Sets `key` only when the object lacks it.
void fill(json &object, const char *key, json value);
// Turns "<name>_days_ago" / "<name>_in_days" into Unix times so the demo data never ages.
void resolveOffset(json &object, const char *offsetKey, const char *key, double sign);
void normalizeUser(json &user, std::int64_t createdAt);

struct PanelBackend::Context
{
    const Request &request;
    json input;
    json *user = nullptr;
    QUrl root;
    bool english = false;

    /// A refusal with the Chinese `message`, in English when the request asked for it.
    [[nodiscard]] Reply fail(int status, const QString &message) const
    {
        return failReply(status, localized(message, english));
    }
};

} // namespace PanelDetail
