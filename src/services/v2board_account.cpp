/*
 * Turns account actions into panel requests and the panel's answers into results for the caller.
 * Each coroutine awaits `send` and then tests its `Guard` before anything else, because the
 * service may be destroyed while the request is under way. `login` stores the authorization that
 * `send` copies at the start of each later request; registration and password reset leave it
 * alone, so a sign-in has to follow them. `accountFailure` chooses the failure for those two,
 * while the other methods keep the reply's own reason or only report that nothing came back.
 */
#include "services/v2board_service_internal.h"
#include "utils/guard.h"
#include "utils/log_categories.h"
#include "utils/redact.h"
#include "v2board_service.h"

#include <QPointer>

// Sign-in, registration, e-mail codes, password reset, the account and gift cards.
using namespace JsonRules;
using namespace V2BoardDetail;

namespace {

// The panel's refusal in its own words, or a failure of `kind` when it gave none. A function,
// not a conditional expression in the coroutines: GCC 12 destroys a class temporary of such a
// conditional twice.
Failure refusal(const QString &panelWords, Failure::Kind kind)
{
    return panelWords.isEmpty() ? Failure(kind) : Failure(Failure::Kind::Refused, panelWords);
}

} // namespace

// `email` is a reference that is read again after the await, so the caller's string has to live
// until the task ends.
QCoro::Task<PanelResult> V2BoardService::login(const QString &email, const QString &password)
{
    const Guard guard(this);
    OrderedJson body;
    body["email"] = utf8(email);
    body["password"] = utf8(password);
    auto reply = co_await send("POST", QStringLiteral("/passport/auth/login"), body);
    if (!guard)
        co_return PanelResult{};

    PanelResult result;
    // Starts from a fresh result so that no half-filled field goes out with a failure, and takes
    // the message from the failure after it was marked with the sign-in step.
    const auto fail = [&result](const Failure &why) {
        result = PanelResult{};
        result.failure = why.during(Failure::Step::SignIn);
        result.message = result.failure.text();
        return result;
    };
    if (!reply.ok())
        co_return fail(reply.why);
    if (!reply.body.is_object())
        co_return fail(shapeFailure(QStringLiteral("not an object")).why);

    const auto *data = member(reply.body, "data");
    // An accepted request without data is a refusal, explained by the panel's message or by
    // SignInFailed when there is none. This path bypasses `fail`, so the failure is not marked
    // with the sign-in step.
    if (!data || data->is_null()) {
        bool ok = true;
        const auto message = optionalText(member(reply.body, "message"), &ok);
        if (!ok)
            co_return fail(shapeFailure(QStringLiteral("message")).why);
        if (message)
            result.failure = Failure(Failure::Kind::Refused, *message);
        else
            result.failure = Failure(Failure::Kind::SignInFailed);
        result.message = result.failure.text();
        co_return result;
    }
    if (!data->is_object())
        co_return fail(shapeFailure(QStringLiteral("data")).why);

    bool ok = true;
    const auto token = optionalText(member(*data, "token"), &ok);
    const auto authData = optionalText(member(*data, "auth_data"), &ok);
    if (!ok)
        co_return fail(shapeFailure(QStringLiteral("token")).why);
    // auth_data wins over token and is sent exactly as received, while a token gets the Bearer
    // prefix: the token `abc` becomes `Bearer abc`, the auth_data `abc` stays `abc`. An empty
    // auth_data counts as absent, so the token is used.
    if (authData && !authData->isEmpty())
        setAuthDataAuthorization(*authData);
    else if (token)
        setAuthToken(*token);

    V2BoardUser placeholder;
    placeholder.email = email;
    result.success = true;
    result.message = QStringLiteral("登录成功");
    result.user = placeholder;
    result.token = token;
    result.authData = authData;
    co_return result;
}

// Looks for a reason in the panel's own words, then in the HTTP status, then in the kind of
// transport failure. The table changes only the fallback and the reading of 422:
// EmailTakenOrWrongCode for registration, WrongCode for a reset.
Failure accountFailure(const PanelReply &reply, FailureTextTable table)
{
    using Kind = Failure::Kind;
    const bool reg = table == FailureTextTable::Register;
    const Failure fallback(reg ? Kind::RegisterRetry : Kind::ResetRetry);
    if (reply.ok())
        return fallback;
    // BadResponse means a status outside 200 to 299. The status is consulted only when the body
    // holds no error text, so a 422 with a message keeps the panel's words, and a bare 404 ends in
    // the fallback.
    if (reply.failure == PanelReply::Failure::BadResponse && reply.hasResponse) {
        const auto text = panelErrorText(reply.body);
        if (!text.isEmpty())
            return Failure(Kind::Refused, text);
        switch (reply.status) {
        case 400:
            return Failure(Kind::BadRequest);
        case 422:
            return Failure(reg ? Kind::EmailTakenOrWrongCode : Kind::WrongCode);
        case 500:
            return Failure(Kind::ServerError);
        case 503:
            return Failure(Kind::ServiceUnavailable);
        default:
            return fallback;
        }
    }
    // Reached when there is no usable answer. An oversized answer, an unreadable body or a refused
    // redirect has no advice of its own and gets the fallback.
    switch (reply.failure) {
    case PanelReply::Failure::ConnectTimeout:
        return Failure(Kind::ConnectTimeoutAdvice);
    case PanelReply::Failure::ReceiveTimeout:
        return Failure(Kind::ReceiveTimeoutAdvice);
    case PanelReply::Failure::ConnectionError:
        return Failure(Kind::NetworkAdvice);
    default:
        return fallback;
    }
}

QCoro::Task<PanelResult> V2BoardService::registerAccount(const QString &email,
    const QString &emailCode, const std::optional<QString> &inviteCode, const QString &password)
{
    const Guard guard(this);
    OrderedJson body;
    body["email"] = utf8(email);
    body["password"] = utf8(password);
    // A code is a text: "000123" must reach the panel with its zeros.
    body["email_code"] = utf8(emailCode);
    body["invite_code"] = utf8(inviteCode.value_or(QString()));
    const auto reply = co_await send("POST", QStringLiteral("/passport/auth/register"), body);
    if (!guard)
        co_return PanelResult{};

    PanelResult result;
    if (!reply.ok() || !reply.body.is_object()) {
        result.failure
            = accountFailure(reply.ok() ? shapeFailure(QStringLiteral("register")) : reply,
                FailureTextTable::Register);
        result.message = result.failure.text();
        co_return result;
    }
    const auto *data = member(reply.body, "data");
    // Any value but null counts as success; the value is not judged here but copied into
    // `result.data`, since `reply` ends with this coroutine.
    result.success = data && !data->is_null();
    result.data = data ? *data : Json();
    const auto *message = member(reply.body, "message");
    result.message = message && !message->is_null() ? textForm(*message) : QString();
    // The panel's words go to `panelMessage` only on success; otherwise they travel inside the
    // failure, and RegisterFailed takes over when they are empty.
    if (result.success)
        result.panelMessage = result.message;
    else
        result.failure = refusal(result.message, Failure::Kind::RegisterFailed);
    co_return result;
}

QCoro::Task<bool> V2BoardService::sendEmailVerify(const QString &email)
{
    const Guard guard(this);
    OrderedJson body;
    body["email"] = utf8(email);
    const auto reply
        = co_await send("POST", QStringLiteral("/passport/comm/sendEmailVerify"), body);
    if (!guard)
        co_return false;
    if (!reply.ok()) {
        // `hasResponse` is false for a 2xx answer that claimed JSON but did not parse, although
        // its raw text is still in `body`; the test keeps that text out of this log line.
        const auto text = reply.hasResponse ? panelErrorText(reply.body) : QString();
        if (!text.isEmpty())
            qCDebug(lcPanel).noquote() << QStringLiteral("发送验证码失败: ") + text;
        co_return false;
    }
    co_return reply.body.is_object() && isTrue(member(reply.body, "data"));
}

QCoro::Task<PanelResult> V2BoardService::resetPassword(
    const QString &email, const QString &emailCode, const QString &password)
{
    const Guard guard(this);
    OrderedJson body;
    body["email"] = utf8(email);
    body["password"] = utf8(password);
    // A code is a text: "000123" must reach the panel with its zeros.
    body["email_code"] = utf8(emailCode);
    const auto reply = co_await send("POST", QStringLiteral("/passport/auth/forget"), body);
    if (!guard)
        co_return PanelResult{};

    PanelResult result;
    if (!reply.ok() || !reply.body.is_object()) {
        result.failure = accountFailure(
            reply.ok() ? shapeFailure(QStringLiteral("forget")) : reply, FailureTextTable::Reset);
        result.message = result.failure.text();
        co_return result;
    }
    // Stricter than registration: `data` has to pass `isTrue`, so being present is not enough.
    result.success = isTrue(member(reply.body, "data"));
    const auto *message = member(reply.body, "message");
    result.message = message && !message->is_null() ? textForm(*message) : QString();
    if (result.success)
        result.panelMessage = result.message;
    else
        result.failure = refusal(result.message, Failure::Kind::ResetRetry);
    co_return result;
}

// Gives no reason on failure: the caller gets a response whose success was not set, whether the
// request failed or `data` was not an object.
QCoro::Task<V2BoardResponse<V2BoardUser>> V2BoardService::getUserInfo()
{
    const Guard guard(this);
    const auto reply = co_await send("GET", QStringLiteral("/user/info"));
    if (!guard)
        co_return V2BoardResponse<V2BoardUser>{};
    V2BoardResponse<V2BoardUser> response;
    if (!reply.ok())
        co_return response;
    qCDebug(lcPanel).noquote() << QStringLiteral("用户信息响应: ") + bodyForLog(reply.body);
    const auto *d = member(reply.body, "data");
    if (!d || d->is_null() || !d->is_object())
        co_return response;
    qCDebug(lcPanel).noquote() << QStringLiteral("用户数据: ") + Redact::json(*d);

    // A field that `lenientInt` cannot read becomes 0, so the caller cannot tell it from a real 0.
    const auto asInt = [d](const char *key) { return lenientInt(member(*d, key)).value_or(0); };
    V2BoardUser user;
    const auto *email = member(*d, "email");
    user.email = email && !email->is_null() ? textForm(*email) : QString();
    user.nickname = user.email; // the account answer has no nickname
    user.balance = asInt("balance");
    user.commissionBalance = asInt("commission_balance");
    // The panel sends plan_id either as a number or as an object.
    const auto *rawPlanId = member(*d, "plan_id");
    // An object is read through its `id`, so `3` and `{"id": 3}` both give 3.
    user.planId = rawPlanId && rawPlanId->is_object()
        ? lenientInt(member(*rawPlanId, "id")).value_or(0)
        : asInt("plan_id");
    user.planName = V2BoardUser::noPlanName();
    if (const auto *plan = member(*d, "plan"); plan && plan->is_object()) {
        const auto *name = member(*plan, "name");
        if (name && !name->is_null())
            user.planName = textForm(*name);
    }
    user.transferEnable = asInt("transfer_enable");
    // With transfer_enable 100 and the two counters at 30 and 50, used is 80 and remaining 20.
    // Nothing is clamped: counters of 70 and 50 leave -20.
    const auto used = asInt("u") + asInt("d");
    user.transferUsed = used;
    user.transferRemaining = user.transferEnable - used;
    user.expireTime = asInt("expired_at");
    user.lastLoginAt = asInt("last_login_at");
    user.createdAt = asInt("created_at");

    qCDebug(lcPanel).noquote() << QStringLiteral("原始plan_id: ")
            + (rawPlanId ? textForm(*rawPlanId) : QStringLiteral("null"))
            + QStringLiteral(", 解析后planId: ") + QString::number(user.planId);
    qCDebug(lcPanel).noquote() << QStringLiteral("解析后的用户信息: planId=")
            + QString::number(user.planId) + QStringLiteral(", planName=") + user.planName;
    response.success = true;
    response.data = user;
    co_return response;
}

QCoro::Task<std::optional<Json>> V2BoardService::getSubscriptionInfo()
{
    const Guard guard(this);
    const auto reply = co_await send("GET", QStringLiteral("/user/getSubscribe"));
    if (!guard)
        co_return std::nullopt;
    if (!reply.ok()) {
        qCDebug(lcPanel).noquote() << QStringLiteral("获取订阅信息失败: ") + reply.errorText();
        co_return std::nullopt;
    }
    qCDebug(lcPanel).noquote() << QStringLiteral("订阅信息响应: ") + bodyForLog(reply.body);
    const auto *data = member(reply.body, "data");
    if (!data || data->is_null())
        co_return std::nullopt;
    if (!data->is_object()) {
        qCDebug(lcPanel).noquote() << QStringLiteral("获取订阅信息失败: ")
                + shapeFailure(QStringLiteral("data")).errorText();
        co_return std::nullopt;
    }
    // Returns a copy, because `data` points into `reply`, which ends with this coroutine.
    co_return *data;
}

QCoro::Task<PanelResult> V2BoardService::redeemGiftCard(const QString &giftCard)
{
    const Guard guard(this);
    OrderedJson body;
    body["giftcard"] = utf8(giftCard);
    const auto reply = co_await send("POST", QStringLiteral("/user/redeemgiftcard"), body);
    if (!guard)
        co_return PanelResult{};
    PanelResult result;
    if (!reply.ok()) {
        result.failure = reply.why;
        result.message = reply.errorText();
        co_return result;
    }
    if (!reply.body.is_object()) {
        result.failure = Failure(Failure::Kind::RedeemFailed);
        result.message = result.failure.text();
        co_return result;
    }
    result.success = isTrue(member(reply.body, "data")) || isTrue(member(reply.body, "success"));
    const auto *message = member(reply.body, "message");
    // Separates the panel's words from the default text set below. Without a message a success
    // shows the default but leaves `panelMessage` empty, and a failure becomes RedeemFailed
    // instead of passing the default off as the panel's refusal.
    const bool worded = message && !message->is_null();
    if (worded)
        result.message = textForm(*message);
    else
        result.message = result.success ? QStringLiteral("兑换成功") : QStringLiteral("兑换失败");
    if (result.success)
        result.panelMessage = worded ? result.message : QString();
    else
        result.failure = refusal(worded ? result.message : QString(), Failure::Kind::RedeemFailed);
    co_return result;
}
