// Plans and orders: plans, orders, order-cancel, redeem.

#include "cli/cli_app.h"
#include "cli/cli_command.h"
#include "cli/cli_format.h"
#include "cli/commands/commands.h"
#include "l10n/failure_texts.h"
#include "l10n/order_status.h"
#include "l10n/plan_translations.h"
#include "providers/app_provider.h"

using CliText::utf8;

namespace {

// Lists the plans on offer and the account's orders, cancels an order and redeems a gift card.
// Each command awaits one provider call and returns with an error if it fails, before any result
// is written; otherwise it turns the answer into text and JSON and ends with kOk. No saved data
// stands in for a failed request. The listing commands build both forms for each entry, and the
// other two report a single value.
class Plans : public CliCommand
{
public:
    using CliCommand::CliCommand;

    QCoro::Task<int> run() override
    {
        const auto fetched = co_await cli().provider().fetchPlanList();
        if (!fetched)
            co_return cli().fail(
                CliApp::kFailed, QStringLiteral("the panel did not give the plan list"));
        OrderedJson json = OrderedJson::array();
        QString text;
        // The text and the JSON come from separate methods, so a new plan field has to be added to
        // both record() and describe().
        for (const auto &plan : *fetched) {
            json.push_back(record(plan));
            text += describe(plan);
        }
        cli().out().show("plans", std::move(json), fetched->isEmpty() ? cli().t("no_plans") : text);
        co_return CliApp::kOk;
    }

private:
    // The plan's name in the language of the interface. The JSON carries it next to the panel's
    // own name, which does not change with the language and suits scripts better.
    [[nodiscard]] QString displayName(const V2BoardPlan &plan) const
    {
        return PlanLocalizer::localizeName(cli().texts().locale(), plan.name);
    }

    // The JSON form of a plan. An absent traffic allowance becomes null instead of 0.
    [[nodiscard]] OrderedJson record(const V2BoardPlan &plan) const
    {
        OrderedJson entry = OrderedJson::object();
        entry["id"] = plan.id;
        entry["name"] = utf8(plan.name);
        entry["display_name"] = utf8(displayName(plan));
        entry["transfer_gb"]
            = plan.transferEnable ? OrderedJson(*plan.transferEnable) : OrderedJson();
        // A plan is hidden when the panel says so outright: `show` present and false. If the field
        // is absent, the plan counts as visible. describe() uses the same test for its label.
        entry["hidden"] = plan.show.has_value() && !*plan.show;
        OrderedJson prices = OrderedJson::object();
        // A cycle without an offered price is left out, so a plan sold for no cycle has an empty
        // "prices" object. The price is the raw number here; describe() formats it.
        for (const auto &cycle : CliFormat::cycles()) {
            if (const auto price = CliFormat::offeredPrice(plan, cycle))
                prices[utf8(cycle.priceKey)] = *price;
        }
        entry["prices"] = std::move(prices);
        return entry;
    }

    // The text form of a plan: a heading line, then the indented traffic, description and prices,
    // each left out when the plan has none.
    [[nodiscard]] QString describe(const V2BoardPlan &plan) const
    {
        const auto &texts = cli().texts();
        // The id is filled in first and the name last, so a '%' sequence in a plan's name is not
        // taken for a place marker.
        QString text
            = QStringLiteral("#%1  %2").arg(plan.id).arg(CliFormat::printable(displayName(plan)));
        if (plan.show.has_value() && !*plan.show)
            text += QStringLiteral("  [%1]").arg(texts.t(QStringLiteral("private_plan")));
        text += u'\n';
        if (plan.transferEnable)
            text += QStringLiteral("    %1: %2GB\n")
                        .arg(cli().t("available_traffic"))
                        .arg(*plan.transferEnable);
        if (plan.content && !plan.content->isEmpty()) {
            // The description is split so that each of its lines gets the indent, not just the
            // first; an empty line in it stays as a line of four spaces.
            const auto content = PlanLocalizer::localizeContent(texts.locale(), *plan.content);
            for (const auto &line : content.split(u'\n'))
                text += QStringLiteral("    ") + line + u'\n';
        }
        for (const auto &cycle : CliFormat::cycles()) {
            if (const auto price = CliFormat::offeredPrice(plan, cycle))
                text += QStringLiteral("    - %1 (%2) · ¥%3\n")
                            .arg(texts.t(cycle.labelKey), cycle.shortName,
                                CliFormat::priceCents(*price));
        }
        return text;
    }
};

// Lists the account's orders with what is due and, where it differs, the original amount.
class Orders : public CliCommand
{
public:
    using CliCommand::CliCommand;

    QCoro::Task<int> run() override
    {
        // The call reports success alone; the orders themselves are then read from the provider.
        // On failure this returns first, so orders held from before are not shown as current.
        if (!co_await cli().provider().refreshOrders())
            co_return cli().fail(
                CliApp::kFailed, QStringLiteral("the panel did not give the order list"));
        const auto list = cli().provider().orders();
        OrderedJson json = OrderedJson::array();
        QList<QStringList> rows;
        for (const auto &order : list) {
            // An order may come without its plan. The table then shows the "unknown_plan" text,
            // while the JSON holds null, so a script cannot mistake the text for a name.
            const auto planName = order.plan ? order.plan->name : cli().t("unknown_plan");
            const auto statusLabel = cli().texts().t(OrderStatus::key(order.status));
            // The panel stores what is left to pay after the discount and the balance taken.
            const double due = order.totalAmount;
            // Adds back what was taken off, counting an absent part as 0. With 800 due, a discount
            // of 150 and 50 from the balance, the original is 1000.
            const double original = order.totalAmount + order.discountAmount.value_or(0)
                + order.balanceAmount.value_or(0);
            // The last column is filled when something was taken off. With both parts absent zeros
            // are added, so the two doubles are equal and the exact comparison holds.
            rows.append({CliFormat::printable(order.tradeNo), CliFormat::printable(planName),
                CliFormat::dateTime(order.createdAt), CliFormat::amount(due), statusLabel,
                original != due ? cli().t("original_amount") + CliFormat::amount(original)
                                : QString()});
            OrderedJson entry = OrderedJson::object();
            entry["trade_no"] = utf8(order.tradeNo);
            entry["plan"] = order.plan ? OrderedJson(utf8(order.plan->name)) : OrderedJson();
            entry["status"] = order.status;
            entry["status_text"] = utf8(statusLabel);
            entry["total_amount"] = order.totalAmount;
            // The same number as total_amount, under a name that says what it means;
            // original_amount is the one that can differ.
            entry["amount_due"] = due;
            entry["original_amount"] = original;
            entry["created_at"] = order.createdAt;
            entry["paid_at"] = order.paidAt ? OrderedJson(*order.paidAt) : OrderedJson();
            json.push_back(std::move(entry));
        }
        cli().out().show("orders", std::move(json),
            list.isEmpty() ? cli().t("no_orders") : CliText::table(rows));
        co_return CliApp::kOk;
    }
};

// Cancels one order by its trade number, without asking for confirmation here.
class CancelOrder : public CliCommand
{
public:
    using CliCommand::CliCommand;

    QCoro::Task<int> run() override
    {
        // Spaces around a pasted number are removed, and the trimmed form is the one sent and
        // reported back.
        const auto tradeNo = cli().invocation().arguments.at(0).trimmed();
        if (!co_await cli().provider().cancelOrder(tradeNo))
            co_return cli().fail(CliApp::kFailed, cli().t("cancel_failed"));
        // Set after the cancellation has succeeded, so a trade_no from this command stands for a
        // cancelled order.
        cli().out().set("trade_no", utf8(tradeNo));
        cli().out().note(cli().t("order_cancelled"));
        co_return CliApp::kOk;
    }
};

// Redeems one gift card for the account. The success flag decides the outcome; the panel's message
// is used for wording alone.
class Redeem : public CliCommand
{
public:
    using CliCommand::CliCommand;

    QCoro::Task<int> run() override
    {
        const auto giftCard = cli().invocation().arguments.at(0).trimmed();
        const auto result = co_await cli().provider().redeemGiftCard(giftCard);
        if (!result.success)
            co_return cli().failWithState(cli().t("redeem_failed"));
        // The panel's own words stand as they came.
        const auto message
            = result.panelMessage.isEmpty() ? cli().t("redeem_success") : result.panelMessage;
        // The JSON and the printed note carry the same text, which may be the panel's or the
        // translated default, so scripts should go by the exit code instead of matching it.
        cli().out().set("message", utf8(message));
        cli().out().note(message);
        co_return CliApp::kOk;
    }
};

} // namespace

namespace CliCommands {

std::unique_ptr<CliCommand> plans(CliApp &cli)
{
    return std::make_unique<Plans>(cli);
}

std::unique_ptr<CliCommand> orders(CliApp &cli)
{
    return std::make_unique<Orders>(cli);
}

std::unique_ptr<CliCommand> cancelOrder(CliApp &cli)
{
    return std::make_unique<CancelOrder>(cli);
}

std::unique_ptr<CliCommand> redeem(CliApp &cli)
{
    return std::make_unique<Redeem>(cli);
}

} // namespace CliCommands
