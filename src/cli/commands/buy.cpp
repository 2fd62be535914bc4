// buy: order a plan, show how to pay, and wait until the panel reports it paid.

#include "cli/cli_app.h"
#include "cli/cli_command.h"
#include "cli/cli_format.h"
#include "cli/commands/commands.h"
#include "l10n/plan_translations.h"
#include "providers/app_provider.h"

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>

using CliText::utf8;

namespace {

// How often `buy` asks for the order status; VELMORA_CLI_POLL_INTERVAL_MS shortens it for tests.
std::chrono::milliseconds pollInterval()
{
    // `ok` stays false when the variable is unset or not a number. So "250" gives 250 ms and "0"
    // polls without a pause, while "abc" and "-5" both fall back to 1000 ms.
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("VELMORA_CLI_POLL_INTERVAL_MS", &ok);
    return std::chrono::milliseconds(ok && ms >= 0 ? ms : 1000);
}

// Runs a purchase as a chain of steps that share the members below. checkArguments fills in the
// plan, cycle and method, and run then uses them. Steps that answer a code have already reported
// their failure; steps that answer an optional leave the exit code in m_code when it is empty.
class Buy : public CliCommand
{
public:
    using CliCommand::CliCommand;

    // Judges only the form of what was typed, without asking the panel. Whether the plan, its
    // price and the method exist is settled later by checkPlan and chooseMethod. It must succeed
    // before run, which relies on m_cycle being set.
    int checkArguments() override
    {
        const auto &arguments = cli().invocation().arguments;
        bool isNumber = false;
        // The whole text has to be a number: "12" passes, "12a" does not.
        m_planId = arguments.at(0).toLongLong(&isNumber);
        if (!isNumber)
            return cli().fail(CliApp::kUsage,
                QStringLiteral("PLAN_ID must be a number, not \"%1\"").arg(arguments.at(0)));
        m_cycle = CliFormat::cycleNamed(arguments.at(1));
        if (!m_cycle) {
            QStringList names;
            for (const auto &known : CliFormat::cycles())
                names << known.shortName;
            return cli().fail(CliApp::kUsage,
                QStringLiteral("unknown cycle \"%1\": one of %2 (or their price keys, "
                               "such as month_price)")
                    .arg(arguments.at(1), names.join(QStringLiteral(", "))));
        }
        // Without --method, m_methodId stays empty, which tells chooseMethod that the user made no
        // choice.
        if (cli().invocation().has(QStringLiteral("method"))) {
            const auto value
                = cli().invocation().value(QStringLiteral("method")).toLongLong(&isNumber);
            if (!isNumber)
                return cli().fail(
                    CliApp::kUsage, QStringLiteral("--method needs a payment method id"));
            m_methodId = value;
        }
        return CliApp::kOk;
    }

    QCoro::Task<int> run() override
    {
        // Check everything the user typed before an order exists.
        if (const int code = co_await checkPlan(); code != CliApp::kOk)
            co_return code;
        const auto method = co_await chooseMethod();
        if (!method)
            co_return m_code;
        // The last check before anything is created: until here the steps only read from the
        // panel, so a failure leaves no order behind.
        if (const int code = co_await checkNoPendingOrder(); code != CliApp::kOk)
            co_return code;
        const auto tradeNo = co_await order(*method);
        if (!tradeNo)
            co_return m_code;
        co_return co_await waitForPayment(*tradeNo);
    }

private:
    // Tells two cases apart: a list that could not be fetched is a failure of the command, while
    // an unknown plan or a cycle it is not sold for is a usage error.
    QCoro::Task<int> checkPlan()
    {
        const auto fetched = co_await cli().provider().fetchPlanList();
        if (!fetched)
            co_return cli().fail(
                CliApp::kFailed, QStringLiteral("the panel did not give the plan list"));
        const auto plan = std::find_if(fetched->begin(), fetched->end(),
            [this](const V2BoardPlan &candidate) { return candidate.id == m_planId; });
        if (plan == fetched->end())
            co_return cli().fail(CliApp::kUsage,
                QStringLiteral("no plan #%1: \"velmora-cli plans\" lists them").arg(m_planId));
        // A plan can be listed and still have no price for the chosen cycle, so finding its id is
        // not enough.
        if (!CliFormat::offeredPrice(*plan, *m_cycle))
            co_return cli().fail(CliApp::kUsage,
                QStringLiteral("plan #%1 is not sold %2")
                    .arg(m_planId)
                    .arg(cli().texts().t(m_cycle->labelKey)));
        co_return CliApp::kOk;
    }

    // A given id must match, even when there is only one method; without an id, a sole method is
    // taken unasked. With methods 1 and 4, "--method 4" picks the second, while "--method 7" or no
    // option at all fails and lists both.
    QCoro::Task<std::optional<V2BoardPaymentMethod>> chooseMethod()
    {
        const auto fetched = co_await cli().provider().fetchPaymentMethodList();
        if (!fetched) {
            m_code = cli().fail(
                CliApp::kFailed, QStringLiteral("the panel did not give the payment methods"));
            co_return std::nullopt;
        }
        const auto &methods = *fetched;
        if (methods.isEmpty()) {
            m_code = cli().fail(CliApp::kFailed, cli().t("no_payment_methods"));
            co_return std::nullopt;
        }
        if (m_methodId) {
            for (const auto &candidate : methods) {
                if (candidate.id == *m_methodId)
                    co_return candidate;
            }
        } else if (methods.size() == 1) {
            co_return methods.first();
        }
        // Reached when the given id matched nothing, or when several methods exist and none was
        // named. Both cases show the same list, under different headings.
        QString list;
        for (const auto &candidate : methods)
            list += QStringLiteral("\n  %1  %2")
                        .arg(candidate.id)
                        .arg(CliFormat::printable(
                            PlanLocalizer::localizePaymentMethod(cli().texts().locale(),
                                candidate.name.isEmpty() ? candidate.idText : candidate.name)));
        m_code = cli().fail(CliApp::kUsage,
            (m_methodId ? QStringLiteral("no payment method %1").arg(*m_methodId)
                        : cli().t("select_payment_method") + QStringLiteral(" with --method ID"))
                + QStringLiteral(":") + list);
        co_return std::nullopt;
    }

    // An unpaid order blocks a new one: without the list that cannot be checked.
    QCoro::Task<int> checkNoPendingOrder()
    {
        if (!co_await cli().provider().refreshOrders())
            co_return cli().fail(
                CliApp::kFailed, QStringLiteral("the panel did not give the order list"));
        for (const auto &order : cli().provider().orders()) {
            // Status 0 is an order still waiting for payment. The first one found ends the
            // command, and its number is shown so that the user can pay or cancel it.
            if (order.status == 0)
                co_return cli().fail(CliApp::kFailed,
                    cli().t("pending_order_title") + QStringLiteral(": ") + order.tradeNo + u'\n'
                        + cli().t("pending_order_content"));
        }
        co_return CliApp::kOk;
    }

    // Creates the order, then asks for its payment details. The answer is the trade number that
    // waitForPayment polls, or nothing, with m_code set.
    QCoro::Task<std::optional<QString>> order(const V2BoardPaymentMethod &method)
    {
        auto &app = cli().provider();
        auto &out = cli().out();
        const auto tradeNo = co_await app.createPlanOrder(m_cycle->priceKey, m_planId);
        if (!tradeNo) {
            m_code = cli().fail(CliApp::kFailed, cli().t("create_order_failed"));
            co_return std::nullopt;
        }
        // Recorded before the checkout, so the document names the order even if the next step
        // fails.
        out.set("trade_no", utf8(*tradeNo));
        out.note(cli().t("order_number") + *tradeNo);
        // The order already exists at this point and a failed checkout does not cancel it, so the
        // error message repeats its number.
        const auto checkout = co_await app.checkoutPlanOrder(method, *tradeNo);
        if (!checkout) {
            m_code = cli().fail(CliApp::kFailed,
                cli().t("invoke_payment_failed") + QStringLiteral(" (") + cli().t("order_number")
                    + *tradeNo + u')');
            co_return std::nullopt;
        }
        // Type 1 is shown as an address to open, any other type as content to scan. Empty data
        // shows nothing, and the wait starts all the same.
        out.set("checkout", {{"type", checkout->type}, {"data", utf8(checkout->data)}});
        // The payment address or code is what the user needs, so it goes out even with --quiet.
        if (!checkout->data.isEmpty())
            out.notice(checkout->type == 1
                    ? QString(QStringLiteral("Open this address to pay: ") + checkout->data)
                    : QString(cli().t("pay_scan_hint") + QStringLiteral(":\n") + checkout->data));
        co_return tradeNo;
    }

    // Asks every second, one request at a time, until the panel reports the order paid; a
    // panel that stops answering ends the wait, with the order left pending.
    QCoro::Task<int> waitForPayment(const QString &tradeNo)
    {
        auto &app = cli().provider();
        int failures = 0;
        const auto interval = pollInterval();
        for (;;) {
            // An empty answer equals neither 3 nor 2, so a request that failed passes both tests
            // and reaches the counter below. Any other status also keeps the loop going.
            const auto orderStatus = co_await app.checkOrderStatus(tradeNo);
            if (orderStatus == 3)
                break;
            if (orderStatus == 2) {
                cli().out().set("status", 2);
                co_return cli().fail(CliApp::kFailed,
                    cli().t("order_status_cancelled") + QStringLiteral(": ") + tradeNo);
            }
            // Counts failures in a row, since any answer resets it: none, none, 0, none gives 1,
            // 2, 0, 1. A brief outage therefore does not end the wait.
            failures = orderStatus ? 0 : failures + 1;
            if (failures >= CliApp::kMaxStatusFailures) {
                cli().out().set("status", 0);
                co_return cli().fail(CliApp::kFailed,
                    QStringLiteral("the panel did not tell the order status %1 times in a row; "
                                   "the order stays pending (%2%3)")
                        .arg(CliApp::kMaxStatusFailures)
                        .arg(cli().t("order_number"), tradeNo));
            }
            // The pause follows each inconclusive answer, so an order that is already paid is
            // noticed without delay. An interrupt is looked at only after the pause, so it can
            // take a full interval to be noticed.
            co_await QCoro::sleepFor(interval);
            // Ctrl-C stops waiting; the order stays pending.
            if (cli().interrupted())
                co_return CliApp::kFailed;
        }
        cli().out().set("status", 3);
        cli().out().note(cli().t("pay_success"));
        // As after payment in the window: the new plan and its nodes.
        co_await app.refreshUserInfo();
        // The results of both refreshes are ignored: the payment has gone through, so a failed
        // refresh must not turn the exit code into an error.
        co_await app.refreshNodes();
        co_return CliApp::kOk;
    }

    std::int64_t m_planId = 0;
    // Empty only until checkArguments succeeds; checkPlan and order dereference it without a test.
    std::optional<CliFormat::Cycle> m_cycle;
    // Empty when --method was not given, which is different from an id that matches no method.
    std::optional<std::int64_t> m_methodId;
    int m_code = CliApp::kOk; // why a step gave nothing
};

} // namespace

namespace CliCommands {

std::unique_ptr<CliCommand> buy(CliApp &cli)
{
    return std::make_unique<Buy>(cli);
}

} // namespace CliCommands
