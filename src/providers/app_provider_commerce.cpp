// The state object's pass-throughs to the panel for plans, orders, payment and notices.

#include "app_provider.h"

#include <type_traits>

template <typename T> QCoro::Task<std::optional<QList<T>>> AppProvider::_fetchList(QString path)
{
    // The panel client's list calls answer an empty list for a failure too; this reads the
    // same answer but keeps the two apart.
    const auto reply = co_await m_panelClient->send("GET", path);
    if (!reply.ok())
        co_return std::nullopt;
    // The notice list may come as a bare array.
    const Json *items = reply.body.is_array() && std::is_same_v<T, V2BoardNotice>
        ? &reply.body
        : JsonRules::member(reply.body, "data");
    if (!items || !items->is_array())
        co_return std::nullopt;
    QList<T> list;
    list.reserve(static_cast<qsizetype>(items->size()));
    for (const auto &element : *items) {
        auto record = T::fromJson(element);
        if (!record)
            co_return std::nullopt;
        list.append(std::move(*record));
    }
    co_return list;
}

QCoro::Task<std::optional<QList<V2BoardPlan>>> AppProvider::fetchPlanList()
{
    return _fetchList<V2BoardPlan>(QStringLiteral("/user/plan/fetch"));
}

QCoro::Task<std::optional<QList<V2BoardPaymentMethod>>> AppProvider::fetchPaymentMethodList()
{
    return _fetchList<V2BoardPaymentMethod>(QStringLiteral("/user/order/getPaymentMethod"));
}

QCoro::Task<std::optional<QList<V2BoardNotice>>> AppProvider::fetchNoticeList()
{
    return _fetchList<V2BoardNotice>(QStringLiteral("/user/notice/fetch"));
}

QCoro::Task<QList<V2BoardPlan>> AppProvider::loadPlans()
{
    co_return co_await m_panelClient->fetchPlans();
}

QCoro::Task<bool> AppProvider::refreshOrders()
{
    const auto guard = _guard();
    auto list = co_await _fetchList<V2BoardOrder>(QStringLiteral("/user/order/fetch"));
    if (!guard || !list)
        co_return false;
    m_orders = std::move(*list);
    notifyListeners();
    co_return true;
}

QCoro::Task<std::optional<QString>> AppProvider::createPlanOrder(
    QString period, std::int64_t planId)
{
    _clearError();
    const auto guard = _guard();
    // Sent here rather than through the panel client, which drops the panel's reason for a
    // refusal ("an order is still unpaid"); the screens show that reason from errorMessage.
    OrderedJson body;
    body["plan_id"] = planId;
    body["cycle"] = period.toStdString();
    body["period"] = period.toStdString();
    const auto reply
        = co_await m_panelClient->send("POST", QStringLiteral("/user/order/save"), body);
    if (!guard)
        co_return std::nullopt;
    const auto *data = reply.ok() ? JsonRules::member(reply.body, "data") : nullptr;
    if (data && !data->is_null())
        co_return JsonRules::textForm(*data);
    const auto *message = reply.hasResponse ? JsonRules::member(reply.body, "message") : nullptr;
    // Named, not a conditional expression: GCC 12 mishandles class temporaries of a
    // conditional in a coroutine (one is destroyed twice).
    Failure why;
    if (message && message->is_string() && !message->get_ref<const std::string &>().empty())
        why = Failure(Failure::Kind::Refused, QString::fromStdString(message->get<std::string>()));
    else if (reply.ok())
        why = Failure(Failure::Kind::BadAnswer, QStringLiteral("data"));
    else
        why = reply.why;
    _setError(why);
    co_return std::nullopt;
}

QCoro::Task<QList<V2BoardPaymentMethod>> AppProvider::loadPaymentMethods()
{
    co_return co_await m_panelClient->fetchPaymentMethods();
}

QCoro::Task<std::optional<V2BoardCheckoutResult>> AppProvider::checkoutPlanOrder(
    V2BoardPaymentMethod method, QString tradeNo)
{
    co_return co_await m_panelClient->checkoutOrder(method.id, method.idText, tradeNo);
}

QCoro::Task<std::optional<std::int64_t>> AppProvider::checkOrderStatus(QString tradeNo)
{
    co_return co_await m_panelClient->checkOrderStatus(tradeNo);
}

QCoro::Task<bool> AppProvider::cancelOrder(QString tradeNo)
{
    co_return co_await m_panelClient->cancelOrder(tradeNo);
}

QCoro::Task<QList<V2BoardNotice>> AppProvider::loadNotices()
{
    co_return co_await m_panelClient->fetchNotices();
}
