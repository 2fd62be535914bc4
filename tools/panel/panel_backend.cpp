/*
 * Turns a JSON seed into the backend's state and routes each request to the code that answers it.
 * load checks the seed, fills a copy with ids, times and defaults, and then replaces m_state with
 * it, so handlers find the lists they need. handle picks a handler by path and method, and
 * resolves the user first where the route asks for one. The lookup functions scan the lists in
 * m_state and return pointers into them; such a pointer must not be kept when its list grows or
 * load runs again.
 */
#include "panel_backend.h"

#include "panel_support.h"

#include <algorithm>
#include <utility>

namespace PanelDetail {
namespace {

// Both checkSeed and load walk this list, so a name added here is validated and defaults to an
// empty array.
const std::initializer_list<const char *> kLists
    = {"users", "plans", "orders", "payment_methods", "notices", "giftcards"};

bool checkList(const json &seed, const char *key, QString *error)
{
    // An absent list is fine, as load adds an empty one. The test also protects seed[key] below,
    // which must not be used on a const json without that key.
    if (!seed.contains(key))
        return true;
    const auto &list = seed[key];
    const bool ok = list.is_array()
        && std::all_of(list.begin(), list.end(), [](const json &item) { return item.is_object(); });
    if (!ok && error)
        *error = QStringLiteral("\"%1\" must be a list of objects").arg(QLatin1String(key));
    return ok;
}

// Two passes, so that a new id never repeats one given later in the list: items with no id, id 5
// and no id end up as 6, 5 and 7. Ids already present are kept.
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

bool checkSeed(const json &seed, QString *error)
{
    if (!seed.is_object()) {
        if (error)
            *error = QStringLiteral("the seed must be a JSON object");
        return false;
    }
    for (const char *key : kLists) {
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
    return true;
}

void normalizePlans(json &plans, std::int64_t created)
{
    numberIds(plans);
    std::int64_t sort = 1;
    for (auto &plan : plans) {
        // Null goes in first, so the tests below treat a missing value and an explicit null alike.
        // A price that stays null makes orderSave refuse that period.
        for (const char *key : kPlanKeys)
            fill(plan, key, nullptr);
        if (plan["group_id"].is_null())
            plan["group_id"] = 1;
        if (plan["show"].is_null())
            plan["show"] = 1;
        // sort counts positions, including plans that bring their own value: a third plan without
        // one gets 3.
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
}

void normalizeOrders(json &orders)
{
    numberIds(orders);
    for (auto &order : orders) {
        // created_at must be settled before paid_after_seconds is added to it. With created_at
        // 1000 and paid_after_seconds 60, paid_at becomes 1060, and updated_at then defaults to
        // 1060 too.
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
}

void normalizeMethods(json &methods)
{
    for (auto &method : methods) {
        for (const char *key : kPaymentKeys)
            fill(method, key, nullptr);
        fill(method, "enable", 1);
        // orderCheckout fills in the placeholders, so a method without its own checkout leads to
        // payPage; trade number 123 gives a link ending in /pay/123.
        fill(method, "checkout", json{{"type", 1}, {"data", "{root}/pay/{trade_no}"}});
    }
    numberIds(methods);
}

void normalizeNotices(json &notices, std::int64_t created)
{
    numberIds(notices);
    for (auto &notice : notices) {
        // updated_at copies created_at, so the relative time and its default come first.
        resolveOffset(notice, "created_days_ago", "created_at", -1);
        fill(notice, "created_at", created);
        fill(notice, "updated_at", notice["created_at"]);
        fill(notice, "show", 1);
        for (const char *key : kNoticeKeys)
            fill(notice, key, nullptr);
    }
}

} // namespace

PanelBackend::PanelBackend()
{
    // An empty object passes checkSeed, so a new backend starts with empty lists and defaults
    // rather than a null state.
    load(json::object());
}

bool PanelBackend::load(const json &seed, QString *error)
{
    if (!checkSeed(seed, error))
        return false;

    json state = seed;
    fill(state, "app_name", "Velmora Test Panel");
    fill(state, "auto_pay_after_ms", 0);
    fill(state, "email_code_ttl_seconds", 300);
    fill(state, "invite_force", false);
    fill(state, "invite_codes", json::array());
    fill(state, "links", json::array());
    fill(state, "email_codes", json::object());
    for (const char *key : kLists)
        fill(state, key, json::array());

    // Plans and notices without a time of their own date from 200 days ago, while orders default
    // to now.
    const auto created = now() - 200 * 86400;
    numberIds(state["users"]);
    for (auto &user : state["users"])
        normalizeUser(user, created);
    normalizePlans(state["plans"], created);
    normalizeOrders(state["orders"]);
    normalizeMethods(state["payment_methods"]);
    normalizeNotices(state["notices"], created);
    for (auto &card : state["giftcards"])
        fill(card, "used", false);

    // Fill trade numbers last: they must not collide with the seeded ones.
    m_state = std::move(state);
    // newTradeNo looks for collisions in m_state, so the seed has to be moved there first; numbers
    // given out earlier in this loop are then seen as well.
    for (auto &order : m_state["orders"]) {
        if (!order["trade_no"].is_string())
            order["trade_no"] = str(newTradeNo());
    }
    return true;
}

const QList<PanelBackend::Route> &PanelBackend::routes()
{
    // Handlers of routes marked true may dereference c.user without a test, since handle has
    // already refused requests without a user. Paths are compared exactly, so no row can shadow a
    // longer path.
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
    // The slash belongs to the test: otherwise a longer name that merely begins with the API base
    // would pass.
    if (!path.startsWith(kApiBase + u'/'))
        return notFoundReply();

    const auto route = path.mid(kApiBase.size());
    if (route == u"/client/subscribe")
        return get ? clientSubscribe(request) : methodNotAllowedReply();

    // Tells a known path with the wrong method from an unknown path. The loop goes on after a
    // method mismatch, as another row may hold the same path.
    bool known = false;
    for (const auto &entry : routes()) {
        if (route != QLatin1String(entry.path))
            continue;
        known = true;
        if (request.method != entry.method)
            continue;
        Context context{request, inputOf(request), nullptr, root, wantsEnglish(request)};
        if (entry.needsAuth) {
            context.user = userByAuth(request);
            if (!context.user)
                return context.fail(403, QStringLiteral("未登录或登陆已过期"));
        }
        return (this->*entry.handler)(context);
    }
    return known ? methodNotAllowedReply() : notFoundReply();
}

json *PanelBackend::userByEmail(const QString &email)
{
    // as_const selects the const overload, without which this would call itself forever. Casting
    // const away is allowed because the object is not const here.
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
    // The whole header value must equal auth_data; no scheme prefix is removed. An empty value is
    // refused first, so it cannot match a user whose auth_data is empty.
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
    // Keeps an empty number from matching an order whose own trade number is empty.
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

} // namespace PanelDetail
