/*
 * Converts panel and cache data between JSON and the model types. `JsonRules` holds two sets of
 * rules: the strict ones take a missing or null value as 0 or empty and fail on a wrong type,
 * while the lenient ones convert what they can and report the rest as absent. Nodes and users are
 * read strictly and can be written back under the same keys; plans, orders, notices and payment
 * methods are mostly read leniently, so few of their values can make a conversion fail. Failure is
 * reported as nullopt.
 */
#include "v2board_models.h"

#include <cmath>
#include <limits>

namespace JsonRules {
namespace {

std::optional<std::int64_t> integerOf(const Json &value)
{
    // nlohmann answers true here for unsigned values too, so those are tested separately before
    // the cast. A float such as 5.0 is no integer by this test and gives nullopt.
    if (value.is_number_integer()) {
        if (value.is_number_unsigned()) {
            const auto u = value.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return std::nullopt;
            return static_cast<std::int64_t>(u);
        }
        return value.get<std::int64_t>();
    }
    return std::nullopt;
}

std::optional<std::int64_t> truncated(double d)
{
    // Must come before the cast, which is undefined for NaN, infinities and values out of range.
    if (!std::isfinite(d))
        return std::nullopt;
    // Rounds toward zero: 9.9 becomes 9 and -9.9 becomes -9.
    const double t = std::trunc(d);
    // 2^63 is the first double past the int64 range.
    if (t >= 9223372036854775808.0 || t < -9223372036854775808.0)
        return std::nullopt;
    return static_cast<std::int64_t>(t);
}

std::optional<std::int64_t> parseDecimal(const std::string &raw)
{
    // White space around the number is allowed, but the rest must be a whole decimal number: " 42
    // " gives 42, while "12.5" and "" give nullopt.
    const auto text = QString::fromStdString(raw).trimmed();
    bool ok = false;
    const auto n = text.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return n;
}

std::optional<double> parseNumber(const std::string &raw)
{
    // As `parseDecimal`, but fractions are accepted: "12.5" gives 12.5.
    const auto text = QString::fromStdString(raw).trimmed();
    bool ok = false;
    const auto d = text.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return d;
}

} // namespace

// The pointer refers into `object` and is valid only while that lives unchanged. Null means the
// key is missing or `object` is no object; a key holding a JSON null gives a real pointer, so
// callers test for both.
const Json *member(const Json &object, const char *key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Nullopt means a wrong type or a value beyond int64, not a missing one: no value gives 0, 7 gives
// 7, and "7" fails.
std::optional<std::int64_t> strictInt(const Json *value)
{
    if (!value || value->is_null())
        return 0;
    return integerOf(*value);
}

// A missing value becomes an empty text; a number is refused, not turned into text.
std::optional<QString> strictText(const Json *value)
{
    if (!value || value->is_null())
        return QString();
    if (!value->is_string())
        return std::nullopt;
    return QString::fromStdString(value->get_ref<const std::string &>());
}

// Strings come out without quotes and other values as compact JSON: `true` gives "true", 5 gives
// "5". The replace handler matters for bytes that are not valid UTF-8, on which `dump` would
// otherwise throw.
QString textForm(const Json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get_ref<const std::string &>());
    // nlohmann prints floats in their shortest form and keeps ".0" on whole ones.
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// Missing, null and unusable values all give nullopt, so the caller picks the default. 12.9 gives
// 12, "12" gives 12, but "12.9" gives nullopt because texts go through `parseDecimal`.
std::optional<std::int64_t> lenientInt(const Json *value)
{
    if (!value || value->is_null())
        return std::nullopt;
    if (value->is_number_integer())
        return integerOf(*value);
    if (value->is_number_float())
        return truncated(value->get<double>());
    if (value->is_string())
        return parseDecimal(value->get_ref<const std::string &>());
    return std::nullopt;
}

std::optional<double> lenientNumber(const Json *value)
{
    if (!value || value->is_null())
        return std::nullopt;
    if (value->is_number())
        return value->get<double>();
    if (value->is_string())
        return parseNumber(value->get_ref<const std::string &>());
    return std::nullopt;
}

// Three outcomes: nullopt for missing or null, true for `true` and for a number equal to 1, and
// false for the rest, including the text "1".
std::optional<bool> flag(const Json *value)
{
    if (!value || value->is_null())
        return std::nullopt;
    if (value->is_boolean())
        return value->get<bool>();
    if (value->is_number())
        return value->get<double>() == 1.0;
    return false;
}

} // namespace JsonRules

using namespace JsonRules;

namespace {

// Reads strict fields in order; the first failure makes `ok` false.
struct StrictReader
{
    // A reference, so the JSON must outlive the reader.
    const Json &json;
    bool ok = true;

    std::int64_t integer(const char *key)
    {
        const auto v = strictInt(member(json, key));
        // Once false, `ok` stays false. Reading goes on with 0 or an empty text in place of the
        // bad value, so callers must check `ok` before they use the result.
        ok = ok && v.has_value();
        return v.value_or(0);
    }
    QString text(const char *key)
    {
        auto v = strictText(member(json, key));
        ok = ok && v.has_value();
        return v.value_or(QString());
    }
};

QString textFormOr(const Json &json, const char *key, const QString &fallback)
{
    const auto *v = member(json, key);
    return v && !v->is_null() ? textForm(*v) : fallback;
}

// Keeps a missing value (nullopt) apart from an empty text, which `textFormOr` with an empty
// fallback does not.
std::optional<QString> optionalTextForm(const Json &json, const char *key)
{
    const auto *v = member(json, key);
    if (!v || v->is_null())
        return std::nullopt;
    return textForm(*v);
}

} // namespace

// Missing members are fine, so `{}` converts, but one member of a wrong type refuses the whole
// node. `NodeListReader` applies these keys and rules on its own; a change here must be made there
// as well.
std::optional<V2BoardNode> V2BoardNode::fromJson(const Json &json)
{
    if (!json.is_object())
        return std::nullopt;
    StrictReader r{json};
    V2BoardNode n;
    n.id = r.integer("id");
    n.name = r.text("name");
    n.server = r.text("server");
    n.port = r.integer("port");
    n.protocol = r.text("protocol");
    n.security = r.text("security");
    n.network = r.text("network");
    n.host = r.text("host");
    n.path = r.text("path");
    n.sni = r.text("sni");
    n.uuid = r.text("uuid");
    n.alterId = r.text("alter_id");
    n.level = r.text("level");
    n.tag = r.text("tag");
    n.url = r.text("url");
    if (!r.ok)
        return std::nullopt;
    return n;
}

// Uses the keys and types `fromJson` expects. `alter_id` and `level` are written as texts, because
// as numbers they would be refused on reading.
OrderedJson V2BoardNode::toJson() const
{
    OrderedJson j;
    j["id"] = id;
    j["name"] = name.toStdString();
    j["server"] = server.toStdString();
    j["port"] = port;
    j["protocol"] = protocol.toStdString();
    j["security"] = security.toStdString();
    j["network"] = network.toStdString();
    j["host"] = host.toStdString();
    j["path"] = path.toStdString();
    j["sni"] = sni.toStdString();
    j["uuid"] = uuid.toStdString();
    j["alter_id"] = alterId.toStdString();
    j["level"] = level.toStdString();
    j["tag"] = tag.toStdString();
    j["url"] = url.toStdString();
    return j;
}

QString V2BoardUser::noPlanName()
{
    return QStringLiteral("无套餐");
}

bool V2BoardUser::hasPlan() const
{
    // Judged by the name alone, not by `planId`: both an empty name and the placeholder from
    // `noPlanName` mean there is no plan.
    return !planName.isEmpty() && planName != noPlanName();
}

// As strict as the node: one value of a wrong type, such as a `last_login_ip` given as text,
// refuses the whole user.
std::optional<V2BoardUser> V2BoardUser::fromJson(const Json &json)
{
    if (!json.is_object())
        return std::nullopt;
    StrictReader r{json};
    V2BoardUser u;
    u.id = r.integer("id");
    u.email = r.text("email");
    u.nickname = r.text("nickname");
    u.balance = r.integer("balance");
    u.commissionBalance = r.integer("commission_balance");
    u.planId = r.integer("plan_id");
    u.planName = r.text("plan_name");
    u.transferEnable = r.integer("transfer_enable");
    u.transferUsed = r.integer("transfer_used");
    u.transferRemaining = r.integer("transfer_remaining");
    u.expireTime = r.integer("expire_time");
    u.lastLoginAt = r.integer("last_login_at");
    u.lastLoginIp = r.integer("last_login_ip");
    u.createdAt = r.integer("created_at");
    u.updatedAt = r.integer("updated_at");
    if (!r.ok)
        return std::nullopt;
    return u;
}

// Must keep to the keys of `fromJson`: a key that differs would be read back as 0 or empty without
// an error.
OrderedJson V2BoardUser::toJson() const
{
    OrderedJson j;
    j["id"] = id;
    j["email"] = email.toStdString();
    j["nickname"] = nickname.toStdString();
    j["balance"] = balance;
    j["commission_balance"] = commissionBalance;
    j["plan_id"] = planId;
    j["plan_name"] = planName.toStdString();
    j["transfer_enable"] = transferEnable;
    j["transfer_used"] = transferUsed;
    j["transfer_remaining"] = transferRemaining;
    j["expire_time"] = expireTime;
    j["last_login_at"] = lastLoginAt;
    j["last_login_ip"] = lastLoginIp;
    j["created_at"] = createdAt;
    j["updated_at"] = updatedAt;
    return j;
}

std::optional<V2BoardPlan> V2BoardPlan::fromJson(const Json &json)
{
    if (!json.is_object())
        return std::nullopt;
    StrictReader r{json};
    V2BoardPlan p;
    p.id = r.integer("id");
    // The id alone can refuse a plan. It is checked before the lenient fields, which have no
    // failure to report.
    if (!r.ok)
        return std::nullopt;
    p.name = textFormOr(json, "name", QString());
    p.transferEnable = lenientInt(member(json, "transfer_enable"));
    p.show = flag(member(json, "show"));
    p.content = optionalTextForm(json, "content");
    // A price that is missing or unreadable stays nullopt and so differs from a price of 0; "1500"
    // as text gives 1500.
    p.monthPrice = lenientInt(member(json, "month_price"));
    p.quarterPrice = lenientInt(member(json, "quarter_price"));
    p.halfYearPrice = lenientInt(member(json, "half_year_price"));
    p.yearPrice = lenientInt(member(json, "year_price"));
    p.twoYearPrice = lenientInt(member(json, "two_year_price"));
    p.threeYearPrice = lenientInt(member(json, "three_year_price"));
    p.onetimePrice = lenientInt(member(json, "onetime_price"));
    return p;
}

std::optional<V2BoardOrder> V2BoardOrder::fromJson(const Json &json)
{
    if (!json.is_object())
        return std::nullopt;
    V2BoardOrder o;
    o.tradeNo = textFormOr(json, "trade_no", QString());
    // A `plan` that is missing, null or no object leaves the order without one. A plan object that
    // does not convert refuses the whole order.
    if (const auto *plan = member(json, "plan"); plan && plan->is_object()) {
        o.plan = V2BoardPlan::fromJson(*plan);
        if (!o.plan)
            return std::nullopt;
    }
    // The total falls back to 0, while the discount and balance amounts below stay nullopt when
    // absent.
    o.totalAmount = lenientNumber(member(json, "total_amount")).value_or(0);
    o.discountAmount = lenientNumber(member(json, "discount_amount"));
    o.balanceAmount = lenientNumber(member(json, "balance_amount"));
    o.status = lenientInt(member(json, "status")).value_or(0);
    o.createdAt = lenientInt(member(json, "created_at")).value_or(0);
    o.paidAt = lenientInt(member(json, "paid_at"));
    return o;
}

// A missing or null id passes, since `strictInt` gives 0 for it and the test is whether there is a
// result, not its value.
std::optional<V2BoardNotice> V2BoardNotice::fromJson(const Json &json)
{
    if (!json.is_object())
        return std::nullopt;
    // The id is checked and dropped: a notice whose id is not an integer does not convert.
    if (!strictInt(member(json, "id")))
        return std::nullopt;
    V2BoardNotice n;
    n.title = textFormOr(json, "title", QString());
    n.content = textFormOr(json, "content", QString());
    n.imgUrl = optionalTextForm(json, "img_url");
    return n;
}

std::optional<V2BoardPaymentMethod> V2BoardPaymentMethod::fromJson(const Json &json)
{
    if (!json.is_object())
        return std::nullopt;
    V2BoardPaymentMethod m;
    // The panel names the method's key differently between versions; the first present wins.
    for (const char *key : {"id", "method", "value", "code", "slug", "key", "name"}) {
        const auto *v = member(json, key);
        if (v && !v->is_null()) {
            // `id` is 0 when the key is no number, and `idText` keeps its exact form:
            // `{"id":null,"method":"card"}` skips the null and gives 0 and "card", `{"id":3}`
            // gives 3 and "3".
            m.id = lenientInt(v).value_or(0);
            m.idText = textForm(*v);
            break;
        }
    }
    // Read apart from the loop, so `name` is filled even when an earlier key supplied the id.
    m.name = textFormOr(json, "name", QString());
    return m;
}
