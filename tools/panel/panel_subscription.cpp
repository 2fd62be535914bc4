/*
 * Serves a user's subscription in two ways and the static files beside it. getSubscribe describes
 * it to the signed-in user and includes a link carrying the user's token; clientSubscribe takes
 * that token and returns the share links. The links come from the user's own record or else from
 * the panel-wide list in m_state, and isAvailable decides whether they are handed out.
 */
#include "panel_backend.h"
#include "panel_support.h"

#include <QFile>
#include <QRegularExpression>

// The subscription: its summary for the signed-in user, the share links a client downloads
// with the token, and the static files the panel's records point at.
namespace PanelDetail {

Reply PanelBackend::getSubscribe(Context &c)
{
    const auto &user = *c.user;
    auto data = pick(user, kSubscribeKeys);
    // A null plan_id is tested first because intAt would read it as 0 and look up plan 0. Without
    // a plan found, "plan" is null.
    const auto *plan
        = field(user, "plan_id").is_null() ? nullptr : planById(intAt(user, "plan_id"));
    data["plan"] = plan ? pick(*plan, kPlanKeys) : ojson();
    data["subscribe_url"] = str(rootText(c.root) + kApiBase
        + QStringLiteral("/client/subscribe?token=") + qstr(field(user, "token")));
    data["reset_day"] = nullptr;
    return dataReply(std::move(data));
}

Reply PanelBackend::clientSubscribe(const Request &request)
{
    const auto token = request.query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    // Needed before the search: qstr turns a user's non-string token into empty text, which an
    // empty token would match.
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
    // A known token without a usable plan still gets status 200, but with an empty body and no
    // usage header.
    if (!isAvailable(*owner))
        return reply;
    reply.body = linksOf(*owner).join(QStringLiteral("\r\n")).toUtf8().toBase64();
    // A null expired_at reads as 0, so a user without an end date gets "expire=0".
    const auto info = QStringLiteral("upload=%1; download=%2; total=%3; expire=%4")
                          .arg(intAt(*owner, "u"))
                          .arg(intAt(*owner, "d"))
                          .arg(intAt(*owner, "transfer_enable"))
                          .arg(intAt(*owner, "expired_at"));
    reply.headers.append({"subscription-userinfo", info.toUtf8()});
    return reply;
}

Reply PanelBackend::staticFile(const QString &name)
{
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9._-]+$"));
    QFile file(QStringLiteral(":/panel/static/") + name);
    // The pattern admits no slash, so a name can't reach into a subfolder, and it is tested before
    // the file is opened.
    if (!safe.match(name).hasMatch() || !file.open(QIODevice::ReadOnly))
        return notFoundReply();
    const QByteArray type = name.endsWith(QStringLiteral(".png")) ? "image/png"
        : name.endsWith(QStringLiteral(".svg"))                   ? "image/svg+xml"
                                                                  : "application/octet-stream";
    return Reply{200, type, file.readAll(), {}};
}

void PanelBackend::setSubscriptionLinks(const QString &email, const QStringList &links)
{
    auto *user = userByEmail(email);
    if (!user)
        return;
    // Even an empty list is stored; linksOf then returns no links for this user instead of the
    // panel-wide ones.
    json list = json::array();
    for (const auto &link : links)
        list.push_back(str(link));
    (*user)["links"] = std::move(list);
}

bool PanelBackend::isAvailable(const json &user) const
{
    if (intAt(user, "banned") != 0 || field(user, "plan_id").is_null()
        || intAt(user, "transfer_enable") <= 0)
        return false;
    // No end date means no expiry; an end equal to the current second already counts as expired.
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

} // namespace PanelDetail
