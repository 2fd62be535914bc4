/*
 * Signs users in, registers them and resets their passwords, all on the JSON state in m_state.
 * These handlers first collect FieldErrors for the input, then check the state, and change it only
 * once every check has passed. sendEmailVerify stores a code under the address; registerAccount
 * and forget verify it through checkEmailCode and erase it on success, so a code serves for one
 * completed use. Login and registration both answer with signInData, whose auth_data later
 * identifies the user in userByAuth.
 */
#include "panel_backend.h"
#include "panel_support.h"

#include <QRandomGenerator>

#include <algorithm>

// Sign-in, registration, password reset, e-mail codes and the account's own record.
namespace PanelDetail {

Reply PanelBackend::login(Context &c)
{
    FieldErrors errors(c.english);
    validateEmail(c.input, errors);
    validatePassword(c.input, errors);
    if (errors.any())
        return errors.reply();

    auto *user = userByEmail(qstr(c.input["email"]));
    // An unknown address and a wrong password get the same answer, and a ban is reported only
    // after the password has matched.
    if (!user || qstr((*user)["password"]) != textOf(c.input["password"]))
        return c.fail(500, QStringLiteral("邮箱或密码错误"));
    if (intAt(*user, "banned") != 0)
        return c.fail(500, QStringLiteral("该账户已被停止使用"));
    (*user)["last_login_at"] = now();
    return dataReply(signInData(*user));
}

Reply PanelBackend::registerAccount(Context &c)
{
    FieldErrors errors(c.english);
    validateEmail(c.input, errors);
    validatePassword(c.input, errors);
    if (errors.any())
        return errors.reply();

    const auto email = qstr(c.input["email"]);
    QString codeError;
    // The check leaves the code in place, so a registration refused further down can be repeated
    // with the same code until it expires.
    if (!checkEmailCode(email, c.input.value("email_code", json()), &codeError))
        return c.fail(500, codeError);
    if (userByEmail(email))
        return c.fail(500, QStringLiteral("邮箱已在系统中存在"));
    // Like the panel, an unknown invitation code is ignored unless codes are mandatory.
    if (isTrue(field(m_state, "invite_force"))) {
        if (!filled(c.input, "invite_code"))
            return c.fail(500, QStringLiteral("必须使用邀请码才可以注册"));
        // The list is only read, so one invitation code serves for repeated registrations.
        const auto &codes = field(m_state, "invite_codes");
        const auto given = textOf(c.input["invite_code"]);
        if (std::none_of(codes.begin(), codes.end(),
                [&](const json &code) { return textOf(code) == given; }))
            return c.fail(500, QStringLiteral("邀请码有误"));
    }

    std::int64_t id = 1;
    // One above the highest id in use: ids 1, 2 and 7 give 8, and an empty list gives 1.
    for (const auto &user : m_state["users"])
        id = std::max(id, intAt(user, "id") + 1);
    json created
        = {{"id", id}, {"email", str(email)}, {"password", str(textOf(c.input["password"]))},
            {"created_at", now()}, {"last_login_at", now()}};
    // Must run before signInData, which reads token and auth_data; the literal above sets neither.
    normalizeUser(created, now());
    m_state["users"].push_back(created);
    m_state["email_codes"].erase(str(email));
    return dataReply(signInData(created));
}

Reply PanelBackend::forget(Context &c)
{
    FieldErrors errors(c.english);
    validateEmail(c.input, errors);
    validatePassword(c.input, errors);
    if (!filled(c.input, "email_code"))
        errors.add("email_code", QStringLiteral("邮箱验证码不能为空"));
    if (errors.any())
        return errors.reply();

    const auto email = qstr(c.input["email"]);
    QString codeError;
    // Verified before the lookup, so whether the account exists is told only to a caller with a
    // valid code.
    if (!checkEmailCode(email, c.input["email_code"], &codeError))
        return c.fail(500, codeError);
    auto *user = userByEmail(email);
    if (!user)
        return c.fail(500, QStringLiteral("该邮箱不存在系统中"));
    (*user)["password"] = str(textOf(c.input["password"]));
    // A new password ends every session, so the old auth_data stops working.
    (*user)["auth_data"] = str(randomAuthData());
    m_state["email_codes"].erase(str(email));
    return dataReply(true);
}

Reply PanelBackend::sendEmailVerify(Context &c)
{
    FieldErrors errors(c.english);
    validateEmail(c.input, errors);
    if (errors.any())
        return errors.reply();

    const auto email = qstr(c.input["email"]);
    // The upper bound is exclusive, so the code runs from 100000 to 999999 and always has six
    // digits.
    const auto code = QString::number(QRandomGenerator::global()->bounded(100000, 1000000));
    // Replaces an earlier code for this address and restarts its lifetime. It is stored before the
    // callback runs, so lastEmailCode already returns it there.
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

// Compares without consuming the code; callers erase it once their work is done. error must not be
// null, as it is written on each failure.
bool PanelBackend::checkEmailCode(const QString &email, const json &given, QString *error)
{
    if (given.is_null() || textOf(given).isEmpty()) {
        *error = QStringLiteral("邮箱验证码不能为空");
        return false;
    }
    const auto &codes = m_state["email_codes"];
    const auto it = codes.find(str(email));
    // The last second still counts: a code sent at 1000 with a lifetime of 300 passes at 1300 and
    // fails at 1301.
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

// Returns the stored code even when it is past its lifetime, and an empty string when there is
// none.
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

bool PanelBackend::setBalance(const QString &email, std::int64_t cents)
{
    auto *user = userByEmail(email);
    if (!user)
        return false;
    (*user)["balance"] = cents;
    return true;
}

std::optional<std::int64_t> PanelBackend::balance(const QString &email) const
{
    const auto *user = userByEmail(email);
    if (!user)
        return std::nullopt;
    return intAt(*user, "balance");
}

} // namespace PanelDetail
