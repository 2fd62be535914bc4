#include "services/v2board_service_internal.h"
#include "utils/log_categories.h"
#include "utils/redact.h"
#include "v2board_service.h"

#include <QPointer>

// Sign-in, registration, e-mail codes, password reset, the account and gift cards.
using namespace JsonRules;
using namespace V2BoardDetail;

QCoro::Task<PanelResult> V2BoardService::login(const QString &email, const QString &password)
{
    QPointer<V2BoardService> self(this);
    OrderedJson body;
    body["email"] = utf8(email);
    body["password"] = utf8(password);
    auto reply = co_await send("POST", QStringLiteral("/passport/auth/login"), body);
    if (!self)
        co_return PanelResult{};

    PanelResult result;
    const auto fail = [&result](const QString &why) {
        result = PanelResult{};
        result.message = QStringLiteral("登录失败: ") + why;
        return result;
    };
    if (!reply.ok()) {
        fail(reply.errorText);
        result.failure = reply.failure;
        co_return result;
    }
    if (!reply.body.is_object())
        co_return fail(shapeFailure(QStringLiteral("not an object")).errorText);

    const auto *data = member(reply.body, "data");
    if (!data || data->is_null()) {
        bool ok = true;
        const auto message = optionalText(member(reply.body, "message"), &ok);
        if (!ok)
            co_return fail(shapeFailure(QStringLiteral("message")).errorText);
        result.message = message.value_or(QStringLiteral("登录失败"));
        co_return result;
    }
    if (!data->is_object())
        co_return fail(shapeFailure(QStringLiteral("data")).errorText);

    bool ok = true;
    const auto token = optionalText(member(*data, "token"), &ok);
    const auto authData = optionalText(member(*data, "auth_data"), &ok);
    if (!ok)
        co_return fail(shapeFailure(QStringLiteral("token")).errorText);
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

QString failureText(const PanelReply &reply, FailureTextTable table)
{
    const bool reg = table == FailureTextTable::Register;
    const auto fallback
        = reg ? QStringLiteral("注册失败，请稍后重试") : QStringLiteral("重置密码失败，请稍后重试");
    if (reply.ok())
        return fallback;
    if (reply.failure == PanelReply::Failure::BadResponse && reply.hasResponse) {
        const auto text = panelErrorText(reply.body);
        if (!text.isEmpty())
            return text;
        switch (reply.status) {
        case 400:
            return QStringLiteral("请求参数错误，请检查输入信息");
        case 422:
            return reg ? QStringLiteral("邮箱已注册或验证码错误") : QStringLiteral("验证码错误");
        case 500:
            return QStringLiteral("服务器内部错误，请稍后重试");
        case 503:
            return QStringLiteral("服务暂时不可用，请稍后重试");
        default:
            return fallback;
        }
    }
    switch (reply.failure) {
    case PanelReply::Failure::ConnectTimeout:
        return QStringLiteral("连接超时，请检查网络连接");
    case PanelReply::Failure::ReceiveTimeout:
        return QStringLiteral("请求超时，请稍后重试");
    case PanelReply::Failure::ConnectionError:
        return QStringLiteral("网络连接失败，请检查网络设置");
    default:
        return fallback;
    }
}

QCoro::Task<PanelResult> V2BoardService::registerAccount(const QString &email,
    const QString &emailCode, const std::optional<QString> &inviteCode, const QString &password)
{
    QPointer<V2BoardService> self(this);
    OrderedJson body;
    body["email"] = utf8(email);
    body["password"] = utf8(password);
    // A code is a text: "000123" must reach the panel with its zeros.
    body["email_code"] = utf8(emailCode);
    body["invite_code"] = utf8(inviteCode.value_or(QString()));
    const auto reply = co_await send("POST", QStringLiteral("/passport/auth/register"), body);
    if (!self)
        co_return PanelResult{};

    PanelResult result;
    if (!reply.ok() || !reply.body.is_object()) {
        result.message = failureText(reply.ok() ? shapeFailure(QStringLiteral("register")) : reply,
            FailureTextTable::Register);
        co_return result;
    }
    const auto *data = member(reply.body, "data");
    result.success = data && !data->is_null();
    result.data = data ? *data : Json();
    const auto *message = member(reply.body, "message");
    result.message = message && !message->is_null() ? textForm(*message) : QString();
    co_return result;
}

QCoro::Task<bool> V2BoardService::sendEmailVerify(const QString &email)
{
    QPointer<V2BoardService> self(this);
    OrderedJson body;
    body["email"] = utf8(email);
    const auto reply
        = co_await send("POST", QStringLiteral("/passport/comm/sendEmailVerify"), body);
    if (!self)
        co_return false;
    if (!reply.ok()) {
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
    QPointer<V2BoardService> self(this);
    OrderedJson body;
    body["email"] = utf8(email);
    body["password"] = utf8(password);
    // A code is a text: "000123" must reach the panel with its zeros.
    body["email_code"] = utf8(emailCode);
    const auto reply = co_await send("POST", QStringLiteral("/passport/auth/forget"), body);
    if (!self)
        co_return PanelResult{};

    PanelResult result;
    if (!reply.ok() || !reply.body.is_object()) {
        result.message = failureText(
            reply.ok() ? shapeFailure(QStringLiteral("forget")) : reply, FailureTextTable::Reset);
        co_return result;
    }
    result.success = isTrue(member(reply.body, "data"));
    const auto *message = member(reply.body, "message");
    result.message = message && !message->is_null() ? textForm(*message) : QString();
    co_return result;
}

QCoro::Task<V2BoardResponse<V2BoardUser>> V2BoardService::getUserInfo()
{
    QPointer<V2BoardService> self(this);
    const auto reply = co_await send("GET", QStringLiteral("/user/info"));
    if (!self)
        co_return V2BoardResponse<V2BoardUser>{};
    V2BoardResponse<V2BoardUser> response;
    if (!reply.ok())
        co_return response;
    qCDebug(lcPanel).noquote() << QStringLiteral("用户信息响应: ") + bodyForLog(reply.body);
    const auto *d = member(reply.body, "data");
    if (!d || d->is_null() || !d->is_object())
        co_return response;
    qCDebug(lcPanel).noquote() << QStringLiteral("用户数据: ") + Redact::json(*d);

    const auto asInt = [d](const char *key) { return lenientInt(member(*d, key)).value_or(0); };
    V2BoardUser user;
    const auto *email = member(*d, "email");
    user.email = email && !email->is_null() ? textForm(*email) : QString();
    user.nickname = user.email; // the account answer has no nickname
    user.balance = asInt("balance");
    user.commissionBalance = asInt("commission_balance");
    // The panel sends plan_id either as a number or as an object.
    const auto *rawPlanId = member(*d, "plan_id");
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
    QPointer<V2BoardService> self(this);
    const auto reply = co_await send("GET", QStringLiteral("/user/getSubscribe"));
    if (!self)
        co_return std::nullopt;
    if (!reply.ok()) {
        qCDebug(lcPanel).noquote() << QStringLiteral("获取订阅信息失败: ") + reply.errorText;
        co_return std::nullopt;
    }
    qCDebug(lcPanel).noquote() << QStringLiteral("订阅信息响应: ") + bodyForLog(reply.body);
    const auto *data = member(reply.body, "data");
    if (!data || data->is_null())
        co_return std::nullopt;
    if (!data->is_object()) {
        qCDebug(lcPanel).noquote() << QStringLiteral("获取订阅信息失败: ")
                + shapeFailure(QStringLiteral("data")).errorText;
        co_return std::nullopt;
    }
    co_return *data;
}

QCoro::Task<PanelResult> V2BoardService::redeemGiftCard(const QString &giftCard)
{
    QPointer<V2BoardService> self(this);
    OrderedJson body;
    body["giftcard"] = utf8(giftCard);
    const auto reply = co_await send("POST", QStringLiteral("/user/redeemgiftcard"), body);
    if (!self)
        co_return PanelResult{};
    PanelResult result;
    if (!reply.ok()) {
        result.message = reply.errorText;
        co_return result;
    }
    if (!reply.body.is_object()) {
        result.message = QStringLiteral("兑换失败");
        co_return result;
    }
    result.success = isTrue(member(reply.body, "data")) || isTrue(member(reply.body, "success"));
    const auto *message = member(reply.body, "message");
    if (message && !message->is_null())
        result.message = textForm(*message);
    else
        result.message = result.success ? QStringLiteral("兑换成功") : QStringLiteral("兑换失败");
    co_return result;
}
