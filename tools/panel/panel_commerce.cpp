/*
 * Sells plans on the JSON state and applies what was bought to the user's record. An order begins
 * in orderSave, which fixes its type and price and takes the balance through chargeOrder.
 * orderCheckout settles it at once when nothing is left to pay, or else answers with the method's
 * checkout data; payPage can then take the payment. Both ways end in markOrderPaid, which moves
 * status 0 to 3 and calls openPlan, while orderCancel moves 0 to 2. Amounts are in cents. The
 * fetch handlers that sort do so on pointers, so the lists in the state keep their order.
 */
#include "panel_backend.h"
#include "panel_support.h"

#include <QDateTime>
#include <QMap>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <vector>

// Plans, orders, checkout and the payment page, payment methods, notices and gift cards.
namespace PanelDetail {
namespace {

// As the panel charges a new order: the user's discount (a percentage) comes off the price
// first, then as much of the balance as the rest needs. `total_amount` keeps what is left to
// pay; the balance taken is recorded so that a cancel can give it back.
void chargeOrder(json &order, json &user)
{
    auto total = intAt(order, "total_amount");
    const auto percent = intAt(user, "discount");
    // With a total of 999 and 10 percent the discount is 99.9, rounded to 100, leaving 899; a
    // balance of 300 then leaves 599 to pay and nothing on the account. min keeps a percentage
    // above 100 from making the total negative.
    if (percent > 0 && total > 0) {
        const auto discount = std::min(total,
            static_cast<std::int64_t>(std::llround(double(total) * double(percent) / 100.0)));
        order["discount_amount"] = discount;
        total -= discount;
    }
    const auto balance = intAt(user, "balance");
    // balance_amount is written only when something was really taken, and orderCancel returns
    // exactly that amount.
    if (balance > 0 && total > 0) {
        const auto used = std::min(balance, total);
        user["balance"] = balance - used;
        order["balance_amount"] = used;
        total -= used;
    }
    order["total_amount"] = total;
}

} // namespace

Reply PanelBackend::planFetch(Context &)
{
    std::vector<const json *> shown;
    for (const auto &plan : field(m_state, "plans")) {
        if (isTrue(field(plan, "show")))
            shown.push_back(&plan);
    }
    // Stable, so plans with equal sort keep their order in the state.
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
        // Orders made in the same second are told apart by id, the higher one first.
        return ca != cb ? ca > cb : intAt(*a, "id") > intAt(*b, "id");
    });
    ojson list = ojson::array();
    for (const auto *order : mine) {
        auto item = pick(*order, kOrderKeys);
        const auto *plan = planById(intAt(*order, "plan_id"));
        // plan is null in the answer when the order's plan is not in the state.
        item["plan"] = plan ? pick(*plan, kPlanKeys) : ojson();
        list.push_back(std::move(item));
    }
    return dataReply(std::move(list));
}

Reply PanelBackend::orderSave(Context &c)
{
    // cycle is accepted as a second name and counts only if period is not filled in.
    const auto period = filled(c.input, "period") ? textOf(c.input["period"])
                                                  : textOf(c.input.value("cycle", json()));
    FieldErrors errors(c.english);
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
            return c.fail(500, QStringLiteral("您有未付款或开通中的订单，请稍后再试或将其取消"));
    }

    const auto planId = intOf(c.input["plan_id"]);
    const auto *plan = planId ? planById(*planId) : nullptr;
    const QString notForSale = QStringLiteral("该订阅周期无法进行购买，请选择其他周期");
    if (!plan)
        return c.fail(500, notForSale);
    // A plan was found only if planId holds a value, so it can be dereferenced from here on.
    const bool ownsPlan = intAt(user, "plan_id", -1) == *planId;
    // A hidden plan can still be bought by the user who has it, provided renew is on.
    if (!isTrue(field(*plan, "show")) && (!isTrue(field(*plan, "renew")) || !ownsPlan))
        return c.fail(500, QStringLiteral("该订阅已售罄，请更换其他订阅"));
    // The period doubles as the key of its price in the plan. No price means not for sale, while 0
    // is a valid price, since the test is on the optional and not on the number.
    const auto price = intOf((*plan).value(str(period), json()));
    if (!price || (period == u"reset_price" && !ownsPlan))
        return c.fail(500, notForSale);

    const bool hasValidPlan = isAvailable(user);
    // Type 4 resets traffic, 2 renews the plan in use, 3 changes from a usable plan to another,
    // and 1 covers the rest, including a user who buys the same plan again after it stopped being
    // available.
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
    // Takes the balance now and not at payment, which is why orderCancel has to give it back.
    chargeOrder(order, user);
    m_state["orders"].push_back(std::move(order));
    return dataReply(str(tradeNo));
}

Reply PanelBackend::orderCheckout(Context &c)
{
    const auto tradeNo = textOf(c.input.value("trade_no", json()));
    auto *order = orderByTradeNo(tradeNo);
    if (!order || intAt(*order, "user_id") != intAt(*c.user, "id") || intAt(*order, "status") != 0)
        return c.fail(500, QStringLiteral("订单不存在或已支付"));

    // Nothing is left to pay, as with a price of 0 or a balance that covered it all. The order is
    // settled without a payment method, and the answer carries type -1 and true in place of
    // checkout data.
    if (intAt(*order, "total_amount") <= 0) {
        markOrderPaid(tradeNo);
        return jsonReply(200, ojson{{"type", -1}, {"data", true}});
    }

    const auto methodId = intOf(c.input.value("method", json()));
    const json *method = nullptr;
    // There is no break, so of several enabled methods with the same id the last one is taken.
    // Without a usable method id none matches.
    for (const auto &candidate : m_state["payment_methods"]) {
        if (methodId && intAt(candidate, "id") == *methodId && isTrue(field(candidate, "enable")))
            method = &candidate;
    }
    if (!method)
        return c.fail(500, QStringLiteral("支付方式不可用"));

    const auto fixed = intOf(field(*method, "handling_fee_fixed"));
    const auto percent = intOf(field(*method, "handling_fee_percent"));
    if (fixed || percent) {
        const auto total = intAt(*order, "total_amount");
        // Integer division drops fractions of a cent: 3 percent of 999 is 29, and a fixed fee of
        // 50 makes it 79.
        const auto fee = fixed.value_or(0) + total * percent.value_or(0) / 100;
        (*order)["handling_amount"] = fee;
        (*order)["total_amount"] = total + fee;
    }
    (*order)["payment_id"] = intAt(*method, "id");
    (*order)["updated_at"] = now();

    const auto &checkout = field(*method, "checkout");
    const auto type = intAt(checkout, "type", 1);
    const auto data = expand(qstr(checkout.value("data", json())), c.root, tradeNo);
    // type and data are already local copies, so the callback may change the state, for instance
    // by marking this order paid.
    if (onCheckedOut)
        onCheckedOut(tradeNo);
    return jsonReply(200, ojson{{"type", type}, {"data", str(data)}});
}

Reply PanelBackend::orderCheck(Context &c)
{
    const auto *order = orderByTradeNo(textOf(c.input.value("trade_no", json())));
    if (!order || intAt(*order, "user_id") != intAt(*c.user, "id"))
        return c.fail(500, QStringLiteral("订单不存在"));
    return dataReply(intAt(*order, "status"));
}

Reply PanelBackend::orderCancel(Context &c)
{
    if (!filled(c.input, "trade_no"))
        return c.fail(500, QStringLiteral("参数错误"));
    auto *order = orderByTradeNo(textOf(c.input["trade_no"]));
    if (!order || intAt(*order, "user_id") != intAt(*c.user, "id"))
        return c.fail(500, QStringLiteral("订单不存在"));
    // This test also makes a second cancel fail, so the balance is returned only once.
    if (intAt(*order, "status") != 0)
        return c.fail(500, QStringLiteral("只可以取消待支付订单"));
    // The balance the order took comes back.
    auto &user = *c.user;
    user["balance"] = intAt(user, "balance") + intAt(*order, "balance_amount");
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
    // Newest first; notices of the same time keep their order in the state.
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
        FieldErrors errors(c.english);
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
        return c.fail(500, QStringLiteral("该兑换码不存在"));
    if (isTrue((*card)["used"]))
        return c.fail(500, QStringLiteral("该兑换码已被使用"));

    auto &user = *c.user;
    const auto type = intAt(*card, "type");
    const auto value = intAt(*card, "value");
    // Each refusal below returns before the card is marked, so the card stays unused and the
    // balance, expiry and traffic stay as they were.
    switch (type) {
    case 1: // balance, in cents
        user["balance"] = intAt(user, "balance") + value;
        break;
    case 2: { // days added to the running plan
        if (user["plan_id"].is_null())
            return c.fail(500, QStringLiteral("该兑换码仅限有订阅的用户使用"));
        // A null expired_at stands for a plan without an end, as openPlan sets it for one-time
        // purchases, so there is no date to move.
        if (!user["expired_at"].is_null()) {
            // An expired plan counts from now, so a 30-day card gives 30 full days; with 5 days
            // left the user ends up with 35.
            const auto base = std::max(intAt(user, "expired_at"), now());
            user["expired_at"] = base + value * 86400;
        }
        break;
    }
    case 3: // traffic, in gigabytes
        user["transfer_enable"] = intAt(user, "transfer_enable") + value * kGigabyte;
        break;
    default:
        return c.fail(500, QStringLiteral("该兑换码不存在"));
    }
    (*card)["used"] = true;
    (*card)["used_by"] = intAt(user, "id");
    (*card)["used_at"] = now();
    return jsonReply(200, ojson{{"data", true}, {"type", type}, {"value", value}});
}

Reply PanelBackend::payPage(const Request &request, const QString &tradeNo, const QUrl &root)
{
    const auto *order = orderByTradeNo(tradeNo);
    if (!order)
        return htmlReply(404, QStringLiteral("Order not found"),
            QStringLiteral("<h1>订单不存在 / Order not found</h1>"));

    if (request.method == "POST") {
        // Sending the form a second time ends here, since the first payment moved the order away
        // from status 0; the plan is not extended again.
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
    // The five texts go into one arg call, which replaces all places in a single pass; in chained
    // calls a plan name containing %4 would be filled with the amount.
    return htmlReply(200, QStringLiteral("%1 - Pay").arg(qstr(m_state["app_name"])),
        QStringLiteral("<h1>%1</h1>\n<p>Order <code>%2</code></p>\n<p>Plan: %3</p>\n"
                       "<p>Amount: ¥%4</p>\n<form method=\"post\" action=\"%5\">\n"
                       "<button id=\"pay\" type=\"submit\">Pay</button>\n</form>")
            .arg(qstr(m_state["app_name"]).toHtmlEscaped(), tradeNo.toHtmlEscaped(),
                planName.toHtmlEscaped(), amount, action.toHtmlEscaped()));
}

// Shared by free checkouts and the payment page. The status test lets an order through once, so
// its plan is opened once. An order whose user is not found is still marked paid.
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

// Applies a paid order to the user's record; markOrderPaid has set the order's status by then.
// Without the plan the user stays unchanged.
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
    // A traffic reset leaves plan, allowance and expiry as they are.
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
    // A change of plan drops the time left on the old one: with 20 days remaining and a month
    // bought, the new expiry is one month from now.
    if (type == 3)
        user["expired_at"] = now();
    // A new purchase, or a move from a one-time plan, starts with fresh traffic.
    if (type == 1 || user["expired_at"].is_null())
        resetTraffic();
    static const QMap<QString, int> months
        = {{QStringLiteral("month_price"), 1}, {QStringLiteral("quarter_price"), 3},
            {QStringLiteral("half_year_price"), 6}, {QStringLiteral("year_price"), 12},
            {QStringLiteral("two_year_price"), 24}, {QStringLiteral("three_year_price"), 36}};
    // A renewal adds to the time left, while a past expiry is raised to now so that no bought time
    // is lost. addMonths follows the calendar and falls back to the last day of a short month:
    // January 31 plus one month is February 28 or 29.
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

QString PanelBackend::newTradeNo() const
{
    // Like the panel: 14 digits of local time, 6 of the microsecond, 5 random digits.
    for (;;) {
        // The middle part is zero-padded to six digits: 7 ms and a random 42 give 7042, written
        // 007042. The last bound is exclusive, so the tail always has five digits and the whole
        // number 25.
        const auto nowTime = QDateTime::currentDateTime();
        const QString tradeNo = nowTime.toString(QStringLiteral("yyyyMMddHHmmss"))
            + QStringLiteral("%1").arg(
                nowTime.time().msec() * 1000 + QRandomGenerator::global()->bounded(1000), 6, 10,
                QLatin1Char('0'))
            + QString::number(QRandomGenerator::global()->bounded(10000, 100000));
        // A number already taken leads to another draw with a fresh clock reading.
        if (!orderByTradeNo(tradeNo))
            return tradeNo;
    }
}

} // namespace PanelDetail
