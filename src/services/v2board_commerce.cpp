/*
 * Fetches the plan, order, payment and notice lists and takes an order from creation through
 * checkout to its status or cancellation. Each call stands alone and keeps no state in the
 * service; the order calls are linked only by the trade number the caller passes in. After
 * awaiting `send`, each coroutine tests its `Guard` first, because the service may be gone by
 * then. Failures come back as an empty list, nullopt or false, without a reason.
 */
#include "services/v2board_service_internal.h"
#include "utils/guard.h"
#include "v2board_service.h"

#include <QPointer>

#include <initializer_list>

// Plans, orders, checkout, payment methods and notices.
using namespace JsonRules;
using namespace V2BoardDetail;

// The template is defined in this source file, so new callers belong here too. An empty result can
// mean no records, a failed request or a bad element; the caller cannot tell which.
template <typename T> QCoro::Task<QList<T>> V2BoardService::fetchList(const char *path)
{
    const Guard guard(this);
    const auto reply = co_await send("GET", QString::fromLatin1(path));
    if (!guard)
        co_return QList<T>{};
    QList<T> list;
    if (!reply.ok())
        co_return list;
    const auto *data = member(reply.body, "data");
    if (!data || !data->is_array())
        co_return list;
    list.reserve(static_cast<qsizetype>(data->size()));
    for (const auto &element : *data) {
        auto record = T::fromJson(element);
        if (!record) // one bad element empties the whole list
            co_return QList<T>{};
        list.append(std::move(*record));
    }
    co_return list;
}

QCoro::Task<QList<V2BoardPlan>> V2BoardService::fetchPlans()
{
    return fetchList<V2BoardPlan>("/user/plan/fetch");
}

QCoro::Task<QList<V2BoardOrder>> V2BoardService::fetchOrders()
{
    return fetchList<V2BoardOrder>("/user/order/fetch");
}

QCoro::Task<QList<V2BoardPaymentMethod>> V2BoardService::fetchPaymentMethods()
{
    return fetchList<V2BoardPaymentMethod>("/user/order/getPaymentMethod");
}

QCoro::Task<QList<V2BoardNotice>> V2BoardService::fetchNotices()
{
    const Guard guard(this);
    const auto reply = co_await send("GET", QStringLiteral("/user/notice/fetch"));
    if (!guard)
        co_return QList<V2BoardNotice>{};
    QList<V2BoardNotice> list;
    if (!reply.ok())
        co_return list;
    // The list may be the whole body or sit under `data`; `fetchList` takes only the second form,
    // which is why notices do not use it.
    const Json *items = reply.body.is_array() ? &reply.body : member(reply.body, "data");
    if (!items || !items->is_array())
        co_return list;
    for (const auto &element : *items) {
        auto notice = V2BoardNotice::fromJson(element);
        if (!notice)
            co_return QList<V2BoardNotice>{};
        list.append(std::move(*notice));
    }
    co_return list;
}

QCoro::Task<std::optional<QString>> V2BoardService::createOrder(
    const QString &cycle, std::int64_t planId)
{
    const Guard guard(this);
    OrderedJson body;
    body["plan_id"] = planId;
    // The same value goes out under both names, so a change to one has to be made to the other.
    body["cycle"] = utf8(cycle);
    body["period"] = utf8(cycle);
    const auto reply = co_await send("POST", QStringLiteral("/user/order/save"), body);
    if (!guard)
        co_return std::nullopt;
    if (!reply.ok())
        co_return std::nullopt;
    const auto *data = member(reply.body, "data");
    if (!data || data->is_null())
        co_return std::nullopt;
    co_return textForm(*data);
}

namespace {

V2BoardCheckoutResult checkoutFromText(const QString &text)
{
    const auto lower = text.toLower();
    const bool address = lower.startsWith(u"http://") || lower.startsWith(u"https://");
    return {address ? 1 : 0, text};
}

// The first of `keys` that is present and not null decides; it counts when it is a non-empty text.
std::optional<QString> firstNonEmptyText(
    const Json &object, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const auto *value = member(object, key);
        if (!value || value->is_null())
            continue;
        // Null is skipped but an empty text is not: with url null and payment_url `x` the result
        // is `x`, with url empty it is nullopt.
        if (value->is_string() && !value->get_ref<const std::string &>().empty())
            return QString::fromStdString(value->get<std::string>());
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<V2BoardCheckoutResult> interpretCheckout(const Json &body)
{
    if (body.is_string())
        return checkoutFromText(QString::fromStdString(body.get<std::string>()));
    if (!body.is_object())
        return std::nullopt;
    const auto *type = member(body, "type");
    const auto *data = member(body, "data");
    // When both fields are present they decide alone, with no fall-through to the forms below. The
    // type has to be a JSON number; the text `"1"` gives nullopt.
    if (type && !type->is_null() && data && !data->is_null()) {
        if (!type->is_number())
            return std::nullopt;
        const auto code = lenientInt(type);
        if (!code)
            return std::nullopt;
        return V2BoardCheckoutResult{*code, textForm(*data)};
    }
    if (data && data->is_string())
        return checkoutFromText(QString::fromStdString(data->get<std::string>()));
    // Address fields are tried before QR fields. An empty url does not block the second group:
    // with qrcode `x` the result is code 0 and `x`.
    if (const auto address = firstNonEmptyText(body, {"url", "payment_url", "redirect"}))
        return V2BoardCheckoutResult{1, *address};
    if (const auto qr = firstNonEmptyText(body, {"qrcode", "qr", "qrcode_url"}))
        return V2BoardCheckoutResult{0, *qr};
    return std::nullopt;
}

} // namespace

QCoro::Task<std::optional<V2BoardCheckoutResult>> V2BoardService::checkoutOrder(
    std::int64_t methodId, const QString &payment, const QString &tradeNo)
{
    const Guard guard(this);
    OrderedJson body;
    body["trade_no"] = utf8(tradeNo);
    body["method"] = methodId;
    body["method_id"] = methodId;
    body["payment"] = utf8(payment);
    const auto reply = co_await send("POST", QStringLiteral("/user/order/checkout"), body);
    if (!guard)
        co_return std::nullopt;
    if (!reply.ok())
        co_return std::nullopt;
    co_return interpretCheckout(reply.body);
}

QCoro::Task<std::optional<std::int64_t>> V2BoardService::checkOrderStatus(const QString &tradeNo)
{
    const Guard guard(this);
    QList<std::pair<QString, QString>> query{{QStringLiteral("trade_no"), tradeNo}};
    const auto reply
        = co_await send("GET", QStringLiteral("/user/order/check"), std::nullopt, std::move(query));
    if (!guard)
        co_return std::nullopt;
    if (!reply.ok())
        co_return std::nullopt;
    if (reply.body.is_number())
        co_return lenientInt(&reply.body);
    const auto *data = member(reply.body, "data");
    if (!data || data->is_null())
        co_return std::nullopt;
    // The type test comes first so that a boolean, array or object gives nullopt and is never
    // handed to `lenientInt` as a status.
    if (data->is_number() || data->is_string())
        co_return lenientInt(data);
    co_return std::nullopt;
}

QCoro::Task<bool> V2BoardService::cancelOrder(const QString &tradeNo)
{
    const Guard guard(this);
    OrderedJson body;
    body["trade_no"] = utf8(tradeNo);
    const auto reply = co_await send("POST", QStringLiteral("/user/order/cancel"), body);
    if (!guard)
        co_return false;
    co_return reply.ok() && isTrue(member(reply.body, "data"));
}
