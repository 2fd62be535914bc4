/*
 * Asks the panel for the subscription address, and downloads and parses the node list an address
 * serves. The requests go through send, and the two plain variants, getSubscriptionUrl and
 * parseSubscription, wrap the detailed ones and drop the difference between a failure and an empty
 * result. Each coroutine sets up its guard before the first wait and checks it after every one,
 * because the service may be destroyed in between.
 */
#include "services/subscription_parser.h"
#include "services/v2board_service_internal.h"
#include "utils/guard.h"
#include "utils/log_categories.h"
#include "utils/redact.h"
#include "v2board_service.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

// The subscription address and the download of the node list.
using namespace JsonRules;
using namespace V2BoardDetail;

QCoro::Task<std::optional<QString>> V2BoardService::getSubscriptionUrl()
{
    const Guard guard(this);
    const auto reply = co_await fetchSubscriptionUrl();
    if (!guard)
        co_return std::nullopt;
    co_return reply.url;
}

QCoro::Task<SubscriptionUrlReply> V2BoardService::fetchSubscriptionUrl()
{
    const Guard guard(this);
    SubscriptionUrlReply result;
    const auto reply = co_await send("GET", QStringLiteral("/user/getSubscribe"));
    if (!guard)
        co_return SubscriptionUrlReply{true, std::nullopt, Failure(Failure::Kind::RequestFailed)};
    if (!reply.ok()) {
        qCDebug(lcSubscription).noquote()
            << QStringLiteral("获取订阅地址失败: ") + reply.errorText();
        result.failed = true;
        result.why = reply.why;
        co_return result;
    }
    qCDebug(lcSubscription).noquote() << QStringLiteral("订阅响应: ") + bodyForLog(reply.body);
    const auto *data = member(reply.body, "data");
    // A panel without "data" has no address, which is not a failure: `failed` stays false and
    // `url` stays empty.
    if (!data || data->is_null()) {
        qCDebug(lcSubscription).noquote() << QStringLiteral("订阅响应中没有data字段");
        co_return result;
    }
    const auto *address = member(*data, "subscribe_url");
    // A wrong type is a failure, a missing address is not: {"data": {"subscribe_url": 7}} sets
    // `failed`, while {"data": {}} goes on to the null case below.
    if (!data->is_object() || (address && !address->is_null() && !address->is_string())) {
        result.failed = true;
        result.why = shapeFailure(QStringLiteral("subscribe_url")).why;
        qCDebug(lcSubscription).noquote()
            << QStringLiteral("获取订阅地址失败: ") + result.why.text();
        co_return result;
    }
    if (!address || address->is_null()) {
        qCDebug(lcSubscription).noquote() << QStringLiteral("获取到订阅地址: null");
        co_return result;
    }
    const auto url = QString::fromStdString(address->get<std::string>());
    qCDebug(lcSubscription).noquote() << QStringLiteral("获取到订阅地址: ") + Redact::url(url);
    result.url = url;
    co_return result;
}

QCoro::Task<QList<V2BoardNode>> V2BoardService::parseSubscription(const QString &subscriptionUrl)
{
    const Guard guard(this);
    auto nodes = co_await downloadSubscription(subscriptionUrl);
    if (!guard)
        co_return QList<V2BoardNode>{};
    co_return nodes.value_or(QList<V2BoardNode>{});
}

QCoro::Task<std::optional<QList<V2BoardNode>>> V2BoardService::downloadSubscription(
    const QString &subscriptionUrl)
{
    const Guard guard(this);
    qCDebug(lcSubscription).noquote()
        << QStringLiteral("开始解析订阅地址: ") + Redact::url(subscriptionUrl);
    // An absolute address is used by send as it stands, not appended to the base. The cap is
    // raised from the usual 4 MiB to 32 MiB because node lists can be large.
    auto reply = co_await send("GET", subscriptionUrl, std::nullopt, {}, kMaxSubscriptionBytes);
    if (!guard)
        co_return std::nullopt;
    if (!reply.ok()) {
        qCDebug(lcSubscription).noquote()
            << QStringLiteral("解析订阅内容失败: ") + reply.errorText();
        co_return std::nullopt;
    }
    // The body as it came (megabytes of Base64 as a rule), or the text form of a JSON answer.
    std::string body;
    // The text is moved, not copied, as the reply is not read again. A null body leaves `body`
    // empty and is still parsed, so it does not count as a failed download.
    if (reply.body.is_string())
        body = std::move(reply.body.get_ref<std::string &>());
    else if (!reply.body.is_null())
        body = textForm(reply.body).toStdString();
    // 40,000 links take a tenth of a second and more: read on a worker thread, so the window
    // keeps drawing meanwhile.
    auto nodes = co_await QtConcurrent::run(
        [](const std::string &bytes) {
            // The view only borrows the bytes; the task holds the moved string until the parser
            // returns. The lambda captures nothing of the service, so parsing can finish even if
            // the service is destroyed meanwhile.
            return SubscriptionParser::parseUtf8(
                QByteArrayView(bytes.data(), qsizetype(bytes.size())));
        },
        std::move(body));
    if (!guard)
        co_return std::nullopt;
    co_return nodes;
}
