/*
 * Gives the panel's endpoints loose JSON reading, ready-made replies, input checks and defaults
 * for user records. A request body goes through inputOf, whose blank-to-null rule the validators
 * build on; they collect texts in FieldErrors, which localized may turn into English. Replies in
 * JSON pass through jsonReply and dumpJson, so they share one escaping style. Stored records are
 * json with sorted keys, while answers are ojson, which keeps the order in which keys are set.
 */
#include "panel_support.h"

#include <QDateTime>
#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUuid>

#include <cmath>

namespace PanelDetail {

// The result refers into `object` or to a shared null, so it must not outlive `object`. A value
// that is no object also reads as null.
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

// Reads whole numbers loosely: 3.9 gives 3 and " 42 " gives 42, while "4.5", booleans and null
// give no value.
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

// The fallback covers a missing key as well as a value intOf can't read, so a stored null also
// yields it.
std::int64_t intAt(const json &object, const char *key, std::int64_t fallback)
{
    if (!object.is_object())
        return fallback;
    const auto it = object.find(key);
    return it == object.end() ? fallback : intOf(*it).value_or(fallback);
}

bool isTrue(const json &value)
{
    // Accepts true, 1 and "1"; 2 and the text "true" count as false.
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
        // Whole floats are printed without a fraction or exponent, so 12.0 gives "12" and equals
        // the text of the integer 12. Others keep up to 14 significant digits.
        if (number == std::trunc(number) && std::abs(number) < 1e15)
            return QString::number(static_cast<qint64>(number));
        return QString::number(number, 'g', 14);
    }
    // Follows PHP's string cast: true is "1", false is empty.
    if (value.is_boolean())
        return value.get<bool>() ? QStringLiteral("1") : QString();
    return {};
}

ojson ordered(const json &value)
{
    // The trip through text yields keys in json's sorted order at every level; pick sets the order
    // of the outer record.
    return ojson::parse(value.dump());
}

// Each listed key appears in the result, in list order, with null for one the object lacks: "id"
// and "name" picked from {"name":"A"} give {"id":null,"name":"A"}. Keys not listed stay out of the
// answer.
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
    // Callers append paths that start with a slash, so trailing ones are cut here to avoid a
    // double slash.
    while (text.endsWith(u'/'))
        text.chop(1);
    return text;
}

QString expand(QString text, const QUrl &root, const QString &tradeNo)
{
    text.replace(QStringLiteral("{root}"), rootText(root));
    text.replace(QStringLiteral("{trade_no}"), tradeNo);
    return text;
}

void expandKey(ojson &object, const char *key, const QUrl &root)
{
    // The contains test comes first because operator[] would insert a missing key. No trade number
    // is passed to expand, so a "{trade_no}" in the text is replaced by nothing.
    if (object.contains(key) && object[key].is_string())
        object[key] = str(expand(QString::fromStdString(object[key].get<std::string>()), root));
}

namespace {

QByteArray dumpJson(const ojson &value)
{
    // The panel's PHP encoder escapes non-ASCII as \uXXXX and "/" as "\/"; clients must cope.
    auto text = QByteArray::fromStdString(value.dump(-1, ' ', true));
    // In JSON a slash can occur only inside a string, so replacing it across the whole text leaves
    // the structure intact: "a/b" becomes "a\/b".
    text.replace("/", "\\/");
    return text;
}

} // namespace

bool wantsEnglish(const Request &request)
{
    // Only the start of the value counts, in either case, so "EN-us" asks for English.
    return request.headers.value("content-language").trimmed().toLower().startsWith("en");
}

// The exact Chinese text is the lookup key. A message reworded where it is raised must be changed
// here too, or it will be answered in Chinese even to a request for English.
QString localized(const QString &chinese, bool english)
{
    // The panel's own English texts for the refusals it gives.
    static const QHash<QString, QString> kEnglish = {
        {QStringLiteral("邮箱不能为空"), QStringLiteral("The email field is required.")},
        {QStringLiteral("邮箱格式不正确"),
            QStringLiteral("The email must be a valid email address.")},
        {QStringLiteral("密码不能为空"), QStringLiteral("The password field is required.")},
        {QStringLiteral("密码必须大于8位数"),
            QStringLiteral("The password must be at least 8 characters.")},
        {QStringLiteral("邮箱验证码不能为空"), QStringLiteral("The email code field is required.")},
        {QStringLiteral("邮箱或密码错误"), QStringLiteral("Incorrect email or password")},
        {QStringLiteral("该账户已被停止使用"), QStringLiteral("Your account has been suspended")},
        {QStringLiteral("邮箱验证码有误"), QStringLiteral("Incorrect email verification code")},
        {QStringLiteral("邮箱已在系统中存在"), QStringLiteral("Email already exists")},
        {QStringLiteral("必须使用邀请码才可以注册"),
            QStringLiteral("You must use the invitation code to register")},
        {QStringLiteral("邀请码有误"), QStringLiteral("Invalid invitation code")},
        {QStringLiteral("该邮箱不存在系统中"),
            QStringLiteral("This email is not registered in the system")},
        {QStringLiteral("未登录或登陆已过期"), QStringLiteral("Not logged in or login expired")},
        {QStringLiteral("套餐ID不能为空"), QStringLiteral("The plan id field is required.")},
        {QStringLiteral("周期不能为空"), QStringLiteral("The period field is required.")},
        {QStringLiteral("周期格式有误"), QStringLiteral("The selected period is invalid.")},
        {QStringLiteral("您有未付款或开通中的订单，请稍后再试或将其取消"),
            QStringLiteral(
                "You have an unpaid or pending order, please try again later or cancel it")},
        {QStringLiteral("该订阅周期无法进行购买，请选择其他周期"),
            QStringLiteral(
                "This payment period cannot be purchased, please choose another period")},
        {QStringLiteral("该订阅已售罄，请更换其他订阅"),
            QStringLiteral("This subscription has been sold out, please choose another one")},
        {QStringLiteral("订单不存在或已支付"),
            QStringLiteral("Order does not exist or has been paid")},
        {QStringLiteral("支付方式不可用"), QStringLiteral("Payment method is not available")},
        {QStringLiteral("订单不存在"), QStringLiteral("Order does not exist")},
        {QStringLiteral("参数错误"), QStringLiteral("Invalid parameter")},
        {QStringLiteral("只可以取消待支付订单"),
            QStringLiteral("You can only cancel pending orders")},
        {QStringLiteral("兑换码不能为空"), QStringLiteral("The giftcard field is required.")},
        {QStringLiteral("该兑换码不存在"), QStringLiteral("The gift card does not exist")},
        {QStringLiteral("该兑换码已被使用"), QStringLiteral("The gift card has been used")},
        {QStringLiteral("该兑换码仅限有订阅的用户使用"),
            QStringLiteral("The gift card is for subscribed users only")},
    };
    return english ? kEnglish.value(chinese, chinese) : chinese;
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
    // The message goes out as given; Context::fail translates before it calls this.
    body["message"] = str(message);
    return jsonReply(status, body);
}

Reply htmlReply(int status, const QString &title, const QString &inner)
{
    // The title is escaped but `inner` goes in as markup, so callers must escape text they put
    // there. Filling both places in one arg() call keeps a "%2" in the title from being taken as a
    // placeholder.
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

// "errors" maps each field to its list of texts, in the order the fields were first added. The
// general message is English in both languages; only the field texts follow the request.
Reply FieldErrors::reply() const
{
    ojson body = ojson::object();
    body["message"] = "The given data was invalid.";
    body["errors"] = m_errors;
    return jsonReply(422, body);
}

// inputOf turns blank text into null, so an email of only spaces counts as missing here.
bool filled(const json &input, const char *key)
{
    const auto it = input.find(key);
    return it != input.end() && !it->is_null();
}

namespace {

bool isEmail(const json &value)
{
    // The domain needs at least one dot and no empty part: "b.c" passes, "b" and "b..c" fail.
    static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s.]+(\\.[^@\\s.]+)+$"));
    return value.is_string() && pattern.match(qstr(value)).hasMatch();
}

} // namespace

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
    // JSON is tried whatever the content type. With exceptions off, bad input gives a discarded
    // value instead of a throw, and an array or a bare value is treated the same way.
    json input = json::parse(request.body.begin(), request.body.end(), nullptr, false);
    if (input.is_discarded() || !input.is_object()) {
        input = json::object();
        if (request.headers.value("content-type").startsWith("application/x-www-form-urlencoded")) {
            auto form = QString::fromUtf8(request.body);
            // Must happen before percent-decoding, so that an encoded plus survives: "a+b%2Bc"
            // becomes "a b+c".
            form.replace(u'+', u' ');
            const QUrlQuery query(form);
            for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded))
                input[str(key)] = str(value);
        }
    }
    for (const auto &[key, value] : request.query.queryItems(QUrl::FullyDecoded)) {
        // The body wins over the query. A key repeated in the query keeps its first value, whereas
        // one repeated in a form keeps its last.
        if (!input.contains(str(key)))
            input[str(key)] = str(value);
    }
    for (auto it = input.begin(); it != input.end(); ++it) {
        // The prefix test also spares keys such as "password_confirmation". Only top-level strings
        // are changed; nested values stay as sent.
        if (!it->is_string() || it.key().starts_with("password"))
            continue;
        const auto trimmed = qstr(*it).trimmed();
        *it = trimmed.isEmpty() ? json() : json(str(trimmed));
    }
    return input;
}

// Draws each character independently, so repeats can occur. The alphabet must not be empty, as
// bounded() needs a positive limit.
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
    // A key holding null counts as present and keeps its null.
    if (!object.contains(key))
        object[key] = std::move(value);
}

// Turns "<name>_days_ago" / "<name>_in_days" into Unix times so the demo data never ages.
void resolveOffset(json &object, const char *offsetKey, const char *key, double sign)
{
    const auto it = object.find(offsetKey);
    if (it == object.end())
        return;
    // `sign` is 1 for a time ahead and -1 for one past: 1.5 days with -1 gives now minus 129600
    // seconds. A numeric offset overwrites an absolute time already under `key`.
    if (it->is_number())
        object[key] = now()
            + static_cast<std::int64_t>(std::llround(sign * it->get<double>() * kDaySeconds));
    // Dropped even when it wasn't a number, so the helper key doesn't stay in the record.
    object.erase(offsetKey);
}

QString randomAuthData()
{
    return randomText(64, u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
}

// Completes a partial user in place. Values already given are kept, so a test that needs a known
// token or auth_data must supply it; otherwise each is random. A second call changes nothing,
// because the offsets are gone and the keys are set.
void normalizeUser(json &user, std::int64_t createdAt)
{
    resolveOffset(user, "expired_in_days", "expired_at", 1);
    resolveOffset(user, "created_days_ago", "created_at", -1);
    resolveOffset(user, "last_login_days_ago", "last_login_at", -1);
    fill(user, "token", str(randomText(32, u"0123456789abcdef")));
    fill(user, "auth_data", str(randomAuthData()));
    fill(user, "uuid", str(QUuid::createUuid().toString(QUuid::WithoutBraces)));
    // Null means "not set" here: without plan_id a user has no plan and isAvailable refuses it,
    // and without expired_at the plan has no end.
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

} // namespace PanelDetail
