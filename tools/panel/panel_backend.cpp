#include "panel_backend.h"

#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace PanelDetail {
namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

constexpr std::int64_t kGigabyte = 1073741824;
constexpr double kDaySeconds = 86400.0;

const QString kApiBase = QStringLiteral("/api/v1");
const QStringList kPeriods = {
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
const std::initializer_list<const char *> kPlanKeys
    = {"id", "group_id", "transfer_enable", "device_limit", "name", "speed_limit", "show", "sort",
        "renew", "content", "month_price", "quarter_price", "half_year_price", "year_price",
        "two_year_price", "three_year_price", "onetime_price", "reset_price",
        "reset_traffic_method", "capacity_limit", "created_at", "updated_at"};
const std::initializer_list<const char *> kOrderKeys = {"id", "invite_user_id", "user_id",
    "plan_id", "coupon_id", "payment_id", "type", "period", "trade_no", "callback_no",
    "total_amount", "handling_amount", "discount_amount", "surplus_amount", "refund_amount",
    "balance_amount", "surplus_order_ids", "status", "commission_status", "commission_balance",
    "actual_commission_balance", "paid_at", "created_at", "updated_at"};
const std::initializer_list<const char *> kUserInfoKeys
    = {"email", "transfer_enable", "last_login_at", "created_at", "banned", "remind_expire",
        "remind_traffic", "expired_at", "balance", "commission_balance", "plan_id", "discount",
        "commission_rate", "telegram_id", "uuid"};
const std::initializer_list<const char *> kSubscribeKeys
    = {"plan_id", "token", "expired_at", "u", "d", "transfer_enable", "email", "uuid"};
const std::initializer_list<const char *> kPaymentKeys
    = {"id", "name", "payment", "icon", "handling_fee_fixed", "handling_fee_percent"};
const std::initializer_list<const char *> kNoticeKeys
    = {"id", "title", "content", "show", "img_url", "tags", "created_at", "updated_at"};

// Reads a key of an object without inserting it; a missing key reads as null.
const nlohmann::json &field(const nlohmann::json &object, const char *key)
{
    static const nlohmann::json null;
    if (!object.is_object())
        return null;
    const auto it = object.find(key);
    return it == object.end() ? null : *it;
}

std::int64_t now()
{
    return QDateTime::currentSecsSinceEpoch();
}

std::string str(const QString &text)
{
    return text.toStdString();
}

QString qstr(const json &value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

std::optional<std::int64_t> intOf(const json &value)
{
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (std::isfinite(number))
            return static_cast<std::int64_t>(number);
        return std::nullopt;
    }
    if (value.is_string()) {
        bool ok = false;
        const auto number = qstr(value).trimmed().toLongLong(&ok);
        if (ok)
            return number;
    }
    return std::nullopt;
}

std::int64_t intAt(const json &object, const char *key, std::int64_t fallback = 0)
{
    if (!object.is_object())
        return fallback;
    const auto it = object.find(key);
    return it == object.end() ? fallback : intOf(*it).value_or(fallback);
}

bool isTrue(const json &value)
{
    return (value.is_boolean() && value.get<bool>()) || intOf(value).value_or(0) == 1;
}

// The text a value has when the panel casts it with (string): 12345 and "12345" compare equal.
QString textOf(const json &value)
{
    if (value.is_string())
        return qstr(value);
    if (value.is_number_integer())
        return QString::number(value.get<std::int64_t>());
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (number == std::trunc(number) && std::abs(number) < 1e15)
            return QString::number(static_cast<qint64>(number));
        return QString::number(number, 'g', 14);
    }
    if (value.is_boolean())
        return value.get<bool>() ? QStringLiteral("1") : QString();
    return {};
}

ojson ordered(const json &value)
{
    return ojson::parse(value.dump());
}

ojson pick(const json &object, std::initializer_list<const char *> keys)
{
    ojson out = ojson::object();
    for (const char *key : keys) {
        const auto it = object.find(key);
        out[key] = it == object.end() ? ojson() : ordered(*it);
    }
    return out;
}

QString rootText(const QUrl &root)
{
    auto text = root.toString(QUrl::FullyEncoded);
    while (text.endsWith(u'/'))
        text.chop(1);
    return text;
}

QString expand(QString text, const QUrl &root, const QString &tradeNo = {})
{
    text.replace(QStringLiteral("{root}"), rootText(root));
    text.replace(QStringLiteral("{trade_no}"), tradeNo);
    return text;
}

void expandKey(ojson &object, const char *key, const QUrl &root)
{
    if (object.contains(key) && object[key].is_string())
        object[key] = str(expand(QString::fromStdString(object[key].get<std::string>()), root));
}

QByteArray dumpJson(const ojson &value)
{
    // The panel's PHP encoder escapes non-ASCII as \uXXXX and "/" as "\/"; clients must cope.
    auto text = QByteArray::fromStdString(value.dump(-1, ' ', true));
    text.replace("/", "\\/");
    return text;
}

Reply jsonReply(int status, const ojson &body)
{
    return Reply{status, "application/json", dumpJson(body), {}};
}

Reply dataReply(ojson data)
{
    ojson body = ojson::object();
    body["data"] = std::move(data);
    return jsonReply(200, body);
}

Reply failReply(int status, const QString &message)
{
    ojson body = ojson::object();
    body["message"] = str(message);
    return jsonReply(status, body);
}

Reply htmlReply(int status, const QString &title, const QString &inner)
{
    const auto page = QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta "
                                     "charset=\"utf-8\">\n<title>%1</title>\n</head>\n<body>\n%2\n"
                                     "</body>\n</html>\n")
                          .arg(title.toHtmlEscaped(), inner);
    return Reply{status, "text/html; charset=UTF-8", page.toUtf8(), {}};
}

Reply notFoundReply()
{
    return htmlReply(404, QStringLiteral("Not Found"),
        QStringLiteral("<div class=\"code\">404</div>\n<div class=\"message\">Not Found</div>"));
}

Reply methodNotAllowedReply()
{
    return htmlReply(405, QStringLiteral("Method Not Allowed"),
        QStringLiteral(
            "<div class=\"code\">405</div>\n<div class=\"message\">Method Not Allowed</div>"));
}

// Collects field errors the way the panel's validator reports them: every failing field, each
// with a list of texts.
class FieldErrors
{
public:
    void add(const char *field, const QString &message) { m_errors[field].push_back(str(message)); }
    [[nodiscard]] bool any() const { return !m_errors.empty(); }
    [[nodiscard]] Reply reply() const
    {
        ojson body = ojson::object();
        body["message"] = "The given data was invalid.";
        body["errors"] = m_errors;
        return jsonReply(422, body);
    }

private:
    ojson m_errors = ojson::object();
};

bool filled(const json &input, const char *key)
{
    const auto it = input.find(key);
    return it != input.end() && !it->is_null();
}

bool isEmail(const json &value)
{
    static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s.]+(\\.[^@\\s.]+)+$"));
    return value.is_string() && pattern.match(qstr(value)).hasMatch();
}

void validateEmail(const json &input, FieldErrors &errors)
{
    if (!filled(input, "email"))
        errors.add("email", QStringLiteral("邮箱不能为空"));
    else if (!isEmail(input["email"]))
        errors.add("email", QStringLiteral("邮箱格式不正确"));
}

void validatePassword(const json &input, FieldErrors &errors)
{
    if (!filled(input, "password"))
        errors.add("password", QStringLiteral("密码不能为空"));
    else if (textOf(input["password"]).size() < 8)
        errors.add("password", QStringLiteral("密码必须大于8位数"));
}

// The body as the panel's framework sees it: JSON or form fields plus the query, strings
// trimmed (passwords excepted) and empty strings turned into null.
json inputOf(const Request &request)
{
    json input = json::parse(request.body.begin(), request.body.end(), nullptr, false);
    if (input.is_discarded() || !input.is_object()) {
        input = json::object();
        if (request.headers.value("content-type").startsWith("application/x-www-form-urlencoded")) {
            auto form = QString::fromUtf8(request.body);
            form.replace(u'+', u' ');
            const QUrlQuery query(form);
            for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded))
                input[str(key)] = str(value);
        }
    }
    for (const auto &[key, value] : request.query.queryItems(QUrl::FullyDecoded)) {
        if (!input.contains(str(key)))
            input[str(key)] = str(value);
    }
    for (auto it = input.begin(); it != input.end(); ++it) {
        if (!it->is_string() || it.key().starts_with("password"))
            continue;
        const auto trimmed = qstr(*it).trimmed();
        *it = trimmed.isEmpty() ? json() : json(str(trimmed));
    }
    return input;
}

QString randomText(int length, QStringView alphabet)
{
    QString text;
    text.reserve(length);
    for (int i = 0; i < length; ++i)
        text.append(alphabet.at(QRandomGenerator::global()->bounded(int(alphabet.size()))));
    return text;
}

void fill(json &object, const char *key, json value)
{
    if (!object.contains(key))
        object[key] = std::move(value);
}

// Turns "<name>_days_ago" / "<name>_in_days" into Unix times so the demo data never ages.
void resolveOffset(json &object, const char *offsetKey, const char *key, double sign)
{
    const auto it = object.find(offsetKey);
    if (it == object.end())
        return;
    if (it->is_number())
        object[key] = now()
            + static_cast<std::int64_t>(std::llround(sign * it->get<double>() * kDaySeconds));
    object.erase(offsetKey);
}

QString randomAuthData()
{
    return randomText(64, u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
}

void normalizeUser(json &user, std::int64_t createdAt)
{
    resolveOffset(user, "expired_in_days", "expired_at", 1);
    resolveOffset(user, "created_days_ago", "created_at", -1);
    resolveOffset(user, "last_login_days_ago", "last_login_at", -1);
    fill(user, "token", str(randomText(32, u"0123456789abcdef")));
    fill(user, "auth_data", str(randomAuthData()));
    fill(user, "uuid", str(QUuid::createUuid().toString(QUuid::WithoutBraces)));
    for (const char *key : {"plan_id", "expired_at", "last_login_at", "discount", "commission_rate",
             "telegram_id", "group_id"})
        fill(user, key, nullptr);
    for (const char *key :
        {"u", "d", "transfer_enable", "balance", "commission_balance", "banned", "is_admin"})
        fill(user, key, 0);
    fill(user, "remind_expire", 1);
    fill(user, "remind_traffic", 1);
    fill(user, "created_at", createdAt);
}

bool checkList(const json &seed, const char *key, QString *error)
{
    if (!seed.contains(key))
        return true;
    const auto &list = seed[key];
    const bool ok = list.is_array()
        && std::all_of(list.begin(), list.end(), [](const json &item) { return item.is_object(); });
    if (!ok && error)
        *error = QStringLiteral("\"%1\" must be a list of objects").arg(QLatin1String(key));
    return ok;
}

void numberIds(json &list)
{
    std::int64_t next = 1;
    for (const auto &item : list)
        next = std::max(next, intAt(item, "id") + 1);
    for (auto &item : list) {
        if (!item.contains("id"))
            item["id"] = next++;
    }
}

} // namespace

struct PanelBackend::Context
{
    const Request &request;
    json input;
    json *user = nullptr;
    QUrl root;
};

PanelBackend::PanelBackend()
{
    load(json::object());
}

bool PanelBackend::load(const json &seed, QString *error)
{
    if (!seed.is_object()) {
        if (error)
            *error = QStringLiteral("the seed must be a JSON object");
        return false;
    }
    for (const char *key :
        {"users", "plans", "orders", "payment_methods", "notices", "giftcards"}) {
        if (!checkList(seed, key, error))
            return false;
    }
    for (const auto &user : seed.value("users", json::array())) {
        if (!user.contains("email") || !user["email"].is_string() || !user.contains("password")
            || !user["password"].is_string()) {
            if (error)
                *error = QStringLiteral("every user needs a text \"email\" and \"password\"");
            return false;
        }
    }

    json state = seed;
    fill(state, "app_name", "Velmora Test Panel");
    fill(state, "auto_pay_after_ms", 0);
    fill(state, "email_code_ttl_seconds", 300);
    fill(state, "invite_force", false);
    fill(state, "invite_codes", json::array());
    fill(state, "links", json::array());
    fill(state, "email_codes", json::object());
    for (const char *key : {"users", "plans", "orders", "payment_methods", "notices", "giftcards"})
        fill(state, key, json::array());

    const auto created = now() - 200 * 86400;
    numberIds(state["users"]);
    for (auto &user : state["users"])
        normalizeUser(user, created);

    numberIds(state["plans"]);
    std::int64_t sort = 1;
    for (auto &plan : state["plans"]) {
        for (const char *key : kPlanKeys)
            fill(plan, key, nullptr);
        if (plan["group_id"].is_null())
            plan["group_id"] = 1;
        if (plan["show"].is_null())
            plan["show"] = 1;
        if (plan["sort"].is_null())
            plan["sort"] = sort;
        if (plan["renew"].is_null())
            plan["renew"] = 1;
        if (plan["name"].is_null())
            plan["name"] = "";
        for (const char *key : {"created_at", "updated_at"}) {
            if (plan[key].is_null())
                plan[key] = created;
        }
        ++sort;
    }

    numberIds(state["orders"]);
    for (auto &order : state["orders"]) {
        resolveOffset(order, "created_days_ago", "created_at", -1);
        fill(order, "created_at", now());
        if (order.contains("paid_after_seconds")) {
            order["paid_at"] = intAt(order, "created_at") + intAt(order, "paid_after_seconds");
            order.erase("paid_after_seconds");
        }
        fill(order, "updated_at",
            order["paid_at"].is_null() ? order["created_at"] : order["paid_at"]);
        fill(order, "type", 1);
        fill(order, "period", "month_price");
        fill(order, "total_amount", 0);
        fill(order, "status", 0);
        fill(order, "commission_status", 0);
        fill(order, "commission_balance", 0);
        for (const char *key : kOrderKeys)
            fill(order, key, nullptr);
    }

    for (auto &method : state["payment_methods"]) {
        for (const char *key : kPaymentKeys)
            fill(method, key, nullptr);
        fill(method, "enable", 1);
        fill(method, "checkout", json{{"type", 1}, {"data", "{root}/pay/{trade_no}"}});
    }
    numberIds(state["payment_methods"]);

    numberIds(state["notices"]);
    for (auto &notice : state["notices"]) {
        resolveOffset(notice, "created_days_ago", "created_at", -1);
        fill(notice, "created_at", created);
        fill(notice, "updated_at", notice["created_at"]);
        fill(notice, "show", 1);
        for (const char *key : kNoticeKeys)
            fill(notice, key, nullptr);
    }

    for (auto &card : state["giftcards"])
        fill(card, "used", false);

    // Fill trade numbers last: they must not collide with the seeded ones.
    m_state = std::move(state);
    for (auto &order : m_state["orders"]) {
        if (!order["trade_no"].is_string())
            order["trade_no"] = str(newTradeNo());
    }
    return true;
}

const QList<PanelBackend::Route> &PanelBackend::routes()
{
    static const QList<Route> table = {
        {"POST", "/passport/auth/login", false, &PanelBackend::login},
        {"POST", "/passport/auth/register", false, &PanelBackend::registerAccount},
        {"POST", "/passport/auth/forget", false, &PanelBackend::forget},
        {"POST", "/passport/comm/sendEmailVerify", false, &PanelBackend::sendEmailVerify},
        {"GET", "/user/info", true, &PanelBackend::userInfo},
        {"GET", "/user/getSubscribe", true, &PanelBackend::getSubscribe},
        {"GET", "/user/plan/fetch", true, &PanelBackend::planFetch},
        {"GET", "/user/order/fetch", true, &PanelBackend::orderFetch},
        {"POST", "/user/order/save", true, &PanelBackend::orderSave},
        {"POST", "/user/order/checkout", true, &PanelBackend::orderCheckout},
        {"GET", "/user/order/check", true, &PanelBackend::orderCheck},
        {"POST", "/user/order/cancel", true, &PanelBackend::orderCancel},
        {"GET", "/user/order/getPaymentMethod", true, &PanelBackend::paymentMethods},
        {"GET", "/user/notice/fetch", true, &PanelBackend::noticeFetch},
        {"POST", "/user/redeemgiftcard", true, &PanelBackend::redeemGiftCard},
    };
    return table;
}

Reply PanelBackend::handle(const Request &request, const QUrl &root)
{
    const auto &path = request.path;
    const bool get = request.method == "GET";
    if (path.startsWith(QStringLiteral("/pay/"))) {
        if (!get && request.method != "POST")
            return methodNotAllowedReply();
        return payPage(request, path.mid(5), root);
    }
    if (path.startsWith(QStringLiteral("/static/")))
        return get ? staticFile(path.mid(8)) : methodNotAllowedReply();
    if (!path.startsWith(kApiBase + u'/'))
        return notFoundReply();

    const auto route = path.mid(kApiBase.size());
    if (route == u"/client/subscribe")
        return get ? clientSubscribe(request) : methodNotAllowedReply();

    bool known = false;
    for (const auto &entry : routes()) {
        if (route != QLatin1String(entry.path))
            continue;
        known = true;
        if (request.method != entry.method)
            continue;
        Context context{request, inputOf(request), nullptr, root};
        if (entry.needsAuth) {
            context.user = userByAuth(request);
            if (!context.user)
                return failReply(403, QStringLiteral("未登录或登陆已过期"));
        }
        return (this->*entry.handler)(context);
    }
    return known ? methodNotAllowedReply() : notFoundReply();
}

Reply PanelBackend::login(Context &c)
{
    FieldErrors errors;
    validateEmail(c.input, errors);
    validatePassword(c.input, errors);
    if (errors.any())
        return errors.reply();

    auto *user = userByEmail(qstr(c.input["email"]));
    if (!user || qstr((*user)["password"]) != textOf(c.input["password"]))
        return failReply(500, QStringLiteral("邮箱或密码错误"));
    if (intAt(*user, "banned") != 0)
        return failReply(500, QStringLiteral("该账户已被停止使用"));
    (*user)["last_login_at"] = now();
    return dataReply(signInData(*user));
}

Reply PanelBackend::registerAccount(Context &c)
{
    FieldErrors errors;
    validateEmail(c.input, errors);
    validatePassword(c.input, errors);
    if (errors.any())
        return errors.reply();

    const auto email = qstr(c.input["email"]);
    QString codeError;
    if (!checkEmailCode(email, c.input.value("email_code", json()), &codeError))
        return failReply(500, codeError);
    if (userByEmail(email))
        return failReply(500, QStringLiteral("邮箱已在系统中存在"));
    // Like the panel, an unknown invitation code is ignored unless codes are mandatory.
    if (isTrue(field(m_state, "invite_force"))) {
        if (!filled(c.input, "invite_code"))
            return failReply(500, QStringLiteral("必须使用邀请码才可以注册"));
        const auto &codes = field(m_state, "invite_codes");
        const auto given = textOf(c.input["invite_code"]);
        if (std::none_of(codes.begin(), codes.end(),
                [&](const json &code) { return textOf(code) == given; }))
            return failReply(500, QStringLiteral("邀请码有误"));
    }

    std::int64_t id = 1;
    for (const auto &user : m_state["users"])
        id = std::max(id, intAt(user, "id") + 1);
    json created
        = {{"id", id}, {"email", str(email)}, {"password", str(textOf(c.input["password"]))},
            {"created_at", now()}, {"last_login_at", now()}};
    normalizeUser(created, now());
    m_state["users"].push_back(created);
    m_state["email_codes"].erase(str(email));
    return dataReply(signInData(created));
}

Reply PanelBackend::forget(Context &c)
{
    FieldErrors errors;
    validateEmail(c.input, errors);
    validatePassword(c.input, errors);
    if (!filled(c.input, "email_code"))
        errors.add("email_code", QStringLiteral("邮箱验证码不能为空"));
    if (errors.any())
        return errors.reply();

    const auto email = qstr(c.input["email"]);
    QString codeError;
    if (!checkEmailCode(email, c.input["email_code"], &codeError))
        return failReply(500, codeError);
    auto *user = userByEmail(email);
    if (!user)
        return failReply(500, QStringLiteral("该邮箱不存在系统中"));
    (*user)["password"] = str(textOf(c.input["password"]));
    // A new password ends every session, so the old auth_data stops working.
    (*user)["auth_data"] = str(randomAuthData());
    m_state["email_codes"].erase(str(email));
    return dataReply(true);
}

Reply PanelBackend::sendEmailVerify(Context &c)
{
    FieldErrors errors;
    validateEmail(c.input, errors);
    if (errors.any())
        return errors.reply();

    const auto email = qstr(c.input["email"]);
    const auto code = QString::number(QRandomGenerator::global()->bounded(100000, 1000000));
    m_state["email_codes"][str(email)] = {{"code", str(code)}, {"sent_at", now()}};
    if (onEmailCodeSent)
        onEmailCodeSent(email, code);
    return dataReply(true);
}

Reply PanelBackend::userInfo(Context &c)
{
    auto data = pick(*c.user, kUserInfoKeys);
    data["avatar_url"] = str(rootText(c.root) + QStringLiteral("/static/avatar.png"));
    return dataReply(std::move(data));
}

Reply PanelBackend::getSubscribe(Context &c)
{
    const auto &user = *c.user;
    auto data = pick(user, kSubscribeKeys);
    const auto *plan
        = field(user, "plan_id").is_null() ? nullptr : planById(intAt(user, "plan_id"));
    data["plan"] = plan ? pick(*plan, kPlanKeys) : ojson();
    data["subscribe_url"] = str(rootText(c.root) + kApiBase
        + QStringLiteral("/client/subscribe?token=") + qstr(field(user, "token")));
    data["reset_day"] = nullptr;
    return dataReply(std::move(data));
}

Reply PanelBackend::planFetch(Context &)
{
    std::vector<const json *> shown;
    for (const auto &plan : field(m_state, "plans")) {
        if (isTrue(field(plan, "show")))
            shown.push_back(&plan);
    }
    std::stable_sort(shown.begin(), shown.end(),
        [](const json *a, const json *b) { return intAt(*a, "sort") < intAt(*b, "sort"); });
    ojson list = ojson::array();
    for (const auto *plan : shown)
        list.push_back(pick(*plan, kPlanKeys));
    return dataReply(std::move(list));
}

Reply PanelBackend::orderFetch(Context &c)
{
    const auto userId = intAt(*c.user, "id");
    std::vector<const json *> mine;
    for (const auto &order : m_state["orders"]) {
        if (intAt(order, "user_id") == userId)
            mine.push_back(&order);
    }
    std::stable_sort(mine.begin(), mine.end(), [](const json *a, const json *b) {
        const auto ca = intAt(*a, "created_at");
        const auto cb = intAt(*b, "created_at");
        return ca != cb ? ca > cb : intAt(*a, "id") > intAt(*b, "id");
    });
    ojson list = ojson::array();
    for (const auto *order : mine) {
        auto item = pick(*order, kOrderKeys);
        const auto *plan = planById(intAt(*order, "plan_id"));
        item["plan"] = plan ? pick(*plan, kPlanKeys) : ojson();
        list.push_back(std::move(item));
    }
    return dataReply(std::move(list));
}

Reply PanelBackend::orderSave(Context &c)
{
    const auto period = filled(c.input, "period") ? textOf(c.input["period"])
                                                  : textOf(c.input.value("cycle", json()));
    FieldErrors errors;
    if (!filled(c.input, "plan_id"))
        errors.add("plan_id", QStringLiteral("套餐ID不能为空"));
    if (period.isEmpty())
        errors.add("period", QStringLiteral("周期不能为空"));
    else if (!kPeriods.contains(period))
        errors.add("period", QStringLiteral("周期格式有误"));
    if (errors.any())
        return errors.reply();

    auto &user = *c.user;
    const auto userId = intAt(user, "id");
    // Only an unpaid order blocks a new one here; some panels also count "processing" (1).
    for (const auto &order : m_state["orders"]) {
        if (intAt(order, "user_id") == userId && intAt(order, "status") == 0)
            return failReply(500, QStringLiteral("您有未付款或开通中的订单，请稍后再试或将其取消"));
    }

    const auto planId = intOf(c.input["plan_id"]);
    const auto *plan = planId ? planById(*planId) : nullptr;
    const QString notForSale = QStringLiteral("该订阅周期无法进行购买，请选择其他周期");
    if (!plan)
        return failReply(500, notForSale);
    const bool ownsPlan = intAt(user, "plan_id", -1) == *planId;
    if (!isTrue(field(*plan, "show")) && (!isTrue(field(*plan, "renew")) || !ownsPlan))
        return failReply(500, QStringLiteral("该订阅已售罄，请更换其他订阅"));
    const auto price = intOf((*plan).value(str(period), json()));
    if (!price || (period == u"reset_price" && !ownsPlan))
        return failReply(500, notForSale);

    const bool hasValidPlan = isAvailable(user);
    int type = 1;
    if (period == u"reset_price")
        type = 4;
    else if (hasValidPlan && ownsPlan)
        type = 2;
    else if (hasValidPlan)
        type = 3;

    std::int64_t id = 1;
    for (const auto &order : m_state["orders"])
        id = std::max(id, intAt(order, "id") + 1);
    const auto tradeNo = newTradeNo();
    json order = {{"id", id}, {"user_id", userId}, {"plan_id", *planId}, {"type", type},
        {"period", str(period)}, {"trade_no", str(tradeNo)}, {"total_amount", *price},
        {"status", 0}, {"commission_status", 0}, {"commission_balance", 0}, {"created_at", now()},
        {"updated_at", now()}};
    for (const char *key : kOrderKeys)
        fill(order, key, nullptr);
    m_state["orders"].push_back(std::move(order));
    return dataReply(str(tradeNo));
}

Reply PanelBackend::orderCheckout(Context &c)
{
    const auto tradeNo = textOf(c.input.value("trade_no", json()));
    auto *order = orderByTradeNo(tradeNo);
    if (!order || intAt(*order, "user_id") != intAt(*c.user, "id") || intAt(*order, "status") != 0)
        return failReply(500, QStringLiteral("订单不存在或已支付"));

    if (intAt(*order, "total_amount") <= 0) {
        markOrderPaid(tradeNo);
        return jsonReply(200, ojson{{"type", -1}, {"data", true}});
    }

    const auto methodId = intOf(c.input.value("method", json()));
    const json *method = nullptr;
    for (const auto &candidate : m_state["payment_methods"]) {
        if (methodId && intAt(candidate, "id") == *methodId && isTrue(field(candidate, "enable")))
            method = &candidate;
    }
    if (!method)
        return failReply(500, QStringLiteral("支付方式不可用"));

    const auto fixed = intOf(field(*method, "handling_fee_fixed"));
    const auto percent = intOf(field(*method, "handling_fee_percent"));
    if (fixed || percent) {
        const auto total = intAt(*order, "total_amount");
        const auto fee = fixed.value_or(0) + total * percent.value_or(0) / 100;
        (*order)["handling_amount"] = fee;
        (*order)["total_amount"] = total + fee;
    }
    (*order)["payment_id"] = intAt(*method, "id");
    (*order)["updated_at"] = now();

    const auto &checkout = field(*method, "checkout");
    const auto type = intAt(checkout, "type", 1);
    const auto data = expand(qstr(checkout.value("data", json())), c.root, tradeNo);
    if (onCheckedOut)
        onCheckedOut(tradeNo);
    return jsonReply(200, ojson{{"type", type}, {"data", str(data)}});
}

Reply PanelBackend::orderCheck(Context &c)
{
    const auto *order = orderByTradeNo(textOf(c.input.value("trade_no", json())));
    if (!order || intAt(*order, "user_id") != intAt(*c.user, "id"))
        return failReply(500, QStringLiteral("订单不存在"));
    return dataReply(intAt(*order, "status"));
}

Reply PanelBackend::orderCancel(Context &c)
{
    if (!filled(c.input, "trade_no"))
        return failReply(500, QStringLiteral("参数错误"));
    auto *order = orderByTradeNo(textOf(c.input["trade_no"]));
    if (!order || intAt(*order, "user_id") != intAt(*c.user, "id"))
        return failReply(500, QStringLiteral("订单不存在"));
    if (intAt(*order, "status") != 0)
        return failReply(500, QStringLiteral("只可以取消待支付订单"));
    (*order)["status"] = 2;
    (*order)["updated_at"] = now();
    return dataReply(true);
}

Reply PanelBackend::paymentMethods(Context &c)
{
    ojson list = ojson::array();
    for (const auto &method : m_state["payment_methods"]) {
        if (!isTrue(field(method, "enable")))
            continue;
        auto item = pick(method, kPaymentKeys);
        expandKey(item, "icon", c.root);
        list.push_back(std::move(item));
    }
    return dataReply(std::move(list));
}

Reply PanelBackend::noticeFetch(Context &c)
{
    std::vector<const json *> shown;
    for (const auto &notice : m_state["notices"]) {
        if (isTrue(field(notice, "show")))
            shown.push_back(&notice);
    }
    std::stable_sort(shown.begin(), shown.end(), [](const json *a, const json *b) {
        return intAt(*a, "created_at") > intAt(*b, "created_at");
    });
    ojson list = ojson::array();
    for (const auto *notice : shown) {
        auto item = pick(*notice, kNoticeKeys);
        expandKey(item, "img_url", c.root);
        list.push_back(std::move(item));
    }
    ojson body = ojson::object();
    body["data"] = std::move(list);
    body["total"] = shown.size();
    return jsonReply(200, body);
}

Reply PanelBackend::redeemGiftCard(Context &c)
{
    if (!filled(c.input, "giftcard")) {
        FieldErrors errors;
        errors.add("giftcard", QStringLiteral("兑换码不能为空"));
        return errors.reply();
    }
    const auto code = textOf(c.input["giftcard"]);
    json *card = nullptr;
    for (auto &candidate : m_state["giftcards"]) {
        if (qstr(candidate.value("code", json())) == code)
            card = &candidate;
    }
    if (!card)
        return failReply(500, QStringLiteral("该兑换码不存在"));
    if (isTrue((*card)["used"]))
        return failReply(500, QStringLiteral("该兑换码已被使用"));

    auto &user = *c.user;
    const auto type = intAt(*card, "type");
    const auto value = intAt(*card, "value");
    switch (type) {
    case 1: // balance, in cents
        user["balance"] = intAt(user, "balance") + value;
        break;
    case 2: { // days added to the running plan
        if (user["plan_id"].is_null())
            return failReply(500, QStringLiteral("该兑换码仅限有订阅的用户使用"));
        if (!user["expired_at"].is_null()) {
            const auto base = std::max(intAt(user, "expired_at"), now());
            user["expired_at"] = base + value * 86400;
        }
        break;
    }
    case 3: // traffic, in gigabytes
        user["transfer_enable"] = intAt(user, "transfer_enable") + value * kGigabyte;
        break;
    default:
        return failReply(500, QStringLiteral("该兑换码不存在"));
    }
    (*card)["used"] = true;
    (*card)["used_by"] = intAt(user, "id");
    (*card)["used_at"] = now();
    return jsonReply(200, ojson{{"data", true}, {"type", type}, {"value", value}});
}

Reply PanelBackend::clientSubscribe(const Request &request)
{
    const auto token = request.query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    if (token.isEmpty())
        return failReply(403, QStringLiteral("token is null"));
    const json *owner = nullptr;
    for (const auto &user : m_state["users"]) {
        if (qstr(field(user, "token")) == token)
            owner = &user;
    }
    if (!owner)
        return failReply(403, QStringLiteral("token is error"));

    Reply reply{200, "text/plain; charset=utf-8", {}, {}};
    if (!isAvailable(*owner))
        return reply;
    reply.body = linksOf(*owner).join(QStringLiteral("\r\n")).toUtf8().toBase64();
    const auto info = QStringLiteral("upload=%1; download=%2; total=%3; expire=%4")
                          .arg(intAt(*owner, "u"))
                          .arg(intAt(*owner, "d"))
                          .arg(intAt(*owner, "transfer_enable"))
                          .arg(intAt(*owner, "expired_at"));
    reply.headers.append({"subscription-userinfo", info.toUtf8()});
    return reply;
}

Reply PanelBackend::payPage(const Request &request, const QString &tradeNo, const QUrl &root)
{
    const auto *order = orderByTradeNo(tradeNo);
    if (!order)
        return htmlReply(404, QStringLiteral("Order not found"),
            QStringLiteral("<h1>订单不存在 / Order not found</h1>"));

    if (request.method == "POST") {
        if (!markOrderPaid(tradeNo))
            return htmlReply(409, QStringLiteral("Not payable"),
                QStringLiteral("<h1>This order is not awaiting payment.</h1>"));
        return htmlReply(200, QStringLiteral("Payment received"),
            QStringLiteral("<h1 id=\"paid\">支付成功 / Payment received</h1>\n<p>You can return "
                           "to the app now.</p>"));
    }

    const auto status = intAt(*order, "status");
    if (status != 0)
        return htmlReply(200, QStringLiteral("Order %1").arg(tradeNo),
            QStringLiteral("<h1>Order %1</h1>\n<p id=\"status\">This order is not awaiting "
                           "payment (status %2).</p>")
                .arg(tradeNo.toHtmlEscaped())
                .arg(status));

    const auto *plan = planById(intAt(*order, "plan_id"));
    const auto planName = plan ? qstr(field(*plan, "name")) : QStringLiteral("-");
    const auto amount = QString::number(double(intAt(*order, "total_amount")) / 100.0, 'f', 2);
    const QString action = rootText(root) + QStringLiteral("/pay/") + tradeNo;
    return htmlReply(200, QStringLiteral("%1 - Pay").arg(qstr(m_state["app_name"])),
        QStringLiteral("<h1>%1</h1>\n<p>Order <code>%2</code></p>\n<p>Plan: %3</p>\n"
                       "<p>Amount: ¥%4</p>\n<form method=\"post\" action=\"%5\">\n"
                       "<button id=\"pay\" type=\"submit\">Pay</button>\n</form>")
            .arg(qstr(m_state["app_name"]).toHtmlEscaped(), tradeNo.toHtmlEscaped(),
                planName.toHtmlEscaped(), amount, action.toHtmlEscaped()));
}

Reply PanelBackend::staticFile(const QString &name)
{
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9._-]+$"));
    QFile file(QStringLiteral(":/panel/static/") + name);
    if (!safe.match(name).hasMatch() || !file.open(QIODevice::ReadOnly))
        return notFoundReply();
    const QByteArray type = name.endsWith(QStringLiteral(".png")) ? "image/png"
        : name.endsWith(QStringLiteral(".svg"))                   ? "image/svg+xml"
                                                                  : "application/octet-stream";
    return Reply{200, type, file.readAll(), {}};
}

bool PanelBackend::markOrderPaid(const QString &tradeNo)
{
    auto *order = orderByTradeNo(tradeNo);
    if (!order || intAt(*order, "status") != 0)
        return false;
    (*order)["status"] = 3;
    (*order)["paid_at"] = now();
    (*order)["updated_at"] = now();
    if (auto *user = userById(intAt(*order, "user_id")))
        openPlan(*user, *order);
    return true;
}

void PanelBackend::openPlan(json &user, const json &order)
{
    const auto *plan = planById(intAt(order, "plan_id"));
    if (!plan)
        return;
    const auto period = qstr(field(order, "period"));
    const auto transfer = intAt(*plan, "transfer_enable") * kGigabyte;
    const auto resetTraffic = [&user] {
        user["u"] = 0;
        user["d"] = 0;
    };
    if (period == u"reset_price") {
        resetTraffic();
        return;
    }
    user["plan_id"] = field(*plan, "id");
    user["group_id"] = field(*plan, "group_id");
    user["transfer_enable"] = transfer;
    if (period == u"onetime_price") {
        resetTraffic();
        user["expired_at"] = nullptr;
        return;
    }
    const auto type = intAt(order, "type");
    if (type == 3)
        user["expired_at"] = now();
    // A new purchase, or a move from a one-time plan, starts with fresh traffic.
    if (type == 1 || user["expired_at"].is_null())
        resetTraffic();
    static const QMap<QString, int> months
        = {{QStringLiteral("month_price"), 1}, {QStringLiteral("quarter_price"), 3},
            {QStringLiteral("half_year_price"), 6}, {QStringLiteral("year_price"), 12},
            {QStringLiteral("two_year_price"), 24}, {QStringLiteral("three_year_price"), 36}};
    const auto base = std::max(intAt(user, "expired_at"), now());
    user["expired_at"] = QDateTime::fromSecsSinceEpoch(base, Qt::UTC)
                             .addMonths(months.value(period, 1))
                             .toSecsSinceEpoch();
}

std::optional<int> PanelBackend::orderStatus(const QString &tradeNo) const
{
    const auto *order = orderByTradeNo(tradeNo);
    if (!order)
        return std::nullopt;
    return int(intAt(*order, "status"));
}

QString PanelBackend::lastEmailCode(const QString &email) const
{
    const auto &codes = field(m_state, "email_codes");
    const auto it = codes.find(str(email));
    return it == codes.end() ? QString() : qstr(it->value("code", json()));
}

QString PanelBackend::authDataFor(const QString &email) const
{
    const auto *user = userByEmail(email);
    return user ? qstr(field(*user, "auth_data")) : QString();
}

void PanelBackend::setSubscriptionLinks(const QString &email, const QStringList &links)
{
    auto *user = userByEmail(email);
    if (!user)
        return;
    json list = json::array();
    for (const auto &link : links)
        list.push_back(str(link));
    (*user)["links"] = std::move(list);
}

json *PanelBackend::userByEmail(const QString &email)
{
    return const_cast<json *>(std::as_const(*this).userByEmail(email));
}

const json *PanelBackend::userByEmail(const QString &email) const
{
    // The panel's database compares e-mails without regard to case.
    for (const auto &user : field(m_state, "users")) {
        if (qstr(field(user, "email")).compare(email, Qt::CaseInsensitive) == 0)
            return &user;
    }
    return nullptr;
}

json *PanelBackend::userById(std::int64_t id)
{
    for (auto &user : m_state["users"]) {
        if (intAt(user, "id") == id)
            return &user;
    }
    return nullptr;
}

json *PanelBackend::userByAuth(const Request &request)
{
    const auto value = request.headers.value("authorization");
    if (value.isEmpty())
        return nullptr;
    for (auto &user : m_state["users"]) {
        if (qstr(field(user, "auth_data")).toUtf8() == value)
            return &user;
    }
    return nullptr;
}

json *PanelBackend::orderByTradeNo(const QString &tradeNo)
{
    return const_cast<json *>(std::as_const(*this).orderByTradeNo(tradeNo));
}

const json *PanelBackend::orderByTradeNo(const QString &tradeNo) const
{
    if (tradeNo.isEmpty())
        return nullptr;
    for (const auto &order : field(m_state, "orders")) {
        if (qstr(field(order, "trade_no")) == tradeNo)
            return &order;
    }
    return nullptr;
}

const json *PanelBackend::planById(std::int64_t id) const
{
    for (const auto &plan : field(m_state, "plans")) {
        if (intAt(plan, "id") == id)
            return &plan;
    }
    return nullptr;
}

bool PanelBackend::isAvailable(const json &user) const
{
    if (intAt(user, "banned") != 0 || field(user, "plan_id").is_null()
        || intAt(user, "transfer_enable") <= 0)
        return false;
    return field(user, "expired_at").is_null() || intAt(user, "expired_at") > now();
}

QStringList PanelBackend::linksOf(const json &user) const
{
    const auto &source = user.contains("links") ? field(user, "links") : field(m_state, "links");
    QStringList links;
    for (const auto &link : source) {
        if (link.is_string())
            links.append(qstr(link));
    }
    return links;
}

bool PanelBackend::checkEmailCode(const QString &email, const json &given, QString *error)
{
    if (given.is_null() || textOf(given).isEmpty()) {
        *error = QStringLiteral("邮箱验证码不能为空");
        return false;
    }
    const auto &codes = m_state["email_codes"];
    const auto it = codes.find(str(email));
    const bool fresh = it != codes.end()
        && intAt(*it, "sent_at") + intAt(m_state, "email_code_ttl_seconds", 300) >= now();
    if (!fresh || qstr(it->value("code", json())) != textOf(given)) {
        *error = QStringLiteral("邮箱验证码有误");
        return false;
    }
    return true;
}

ojson PanelBackend::signInData(const json &user) const
{
    return ojson{{"token", ordered(field(user, "token"))}, {"is_admin", intAt(user, "is_admin")},
        {"auth_data", ordered(field(user, "auth_data"))}};
}

QString PanelBackend::newTradeNo() const
{
    // Like the panel: 14 digits of local time, 6 of the microsecond, 5 random digits.
    for (;;) {
        const auto nowTime = QDateTime::currentDateTime();
        const QString tradeNo = nowTime.toString(QStringLiteral("yyyyMMddHHmmss"))
            + QStringLiteral("%1").arg(
                nowTime.time().msec() * 1000 + QRandomGenerator::global()->bounded(1000), 6, 10,
                QLatin1Char('0'))
            + QString::number(QRandomGenerator::global()->bounded(10000, 100000));
        if (!orderByTradeNo(tradeNo))
            return tradeNo;
    }
}

} // namespace PanelDetail
