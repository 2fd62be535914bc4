// What the account holds: status, account, notices.

#include "cli/cli_app.h"
#include "cli/cli_command.h"
#include "cli/cli_format.h"
#include "cli/cli_nodes.h"
#include "cli/commands/commands.h"
#include "l10n/plan_translations.h"
#include "providers/app_provider.h"
#include "services/v2board_service.h"

#include <QDateTime>

using CliText::utf8;

namespace {

// Shows what is known of the account: a short status, the full record with its traffic, and the
// panel's announcements. Status uses what the provider already holds and sends no request itself;
// Account takes the user record from there and asks the panel for the traffic counters; Notices
// fetches its list anew. Status and Account then pick the exit code by whether the data they
// showed came from the cache, while a failed fetch in Notices is an error.
std::int64_t nowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

// Gives the localized plan name, or the "no_plan" text when the user has none. The result is not
// prepared for the terminal: callers pass it through printable() for text and put it into JSON as
// it is.
QString planName(const CliApp &cli, const V2BoardUser &user)
{
    return user.planName.isEmpty()
        ? cli.t("no_plan")
        : PlanLocalizer::localizeName(cli.texts().locale(), user.planName);
}

// A summary of sign-in, plan, node and connection, in which the lines for plan and node depend on
// being signed in.
class Status : public CliCommand
{
public:
    using CliCommand::CliCommand;

    [[nodiscard]] bool showsCache() const override { return true; }

    QCoro::Task<int> run() override
    {
        const auto &app = cli().provider();
        auto &out = cli().out();
        const bool signedIn = app.authState() == AuthState::authenticated;
        // References are enough here: run() has no co_await, so the event loop gets no turn in
        // which these could be replaced. Adding one would call for copies, as in Account.
        const auto &user = app.user();
        const auto &node = app.selectedNode();
        const bool connected = app.isVpnConnected();

        out.set("signed_in", signedIn);
        out.set("auth_state", utf8(statusText(app.authState())));
        QStringList lines;
        lines << QStringLiteral("Signed in:  ")
                + (signedIn ? QStringLiteral("yes") : QStringLiteral("no"));
        // Signed in does not imply a user record. Without one the account lines and their JSON
        // keys are left out, while the node line below still appears.
        if (signedIn && user) {
            const auto plan = planName(cli(), *user);
            // The remaining time is worked out against the clock at this moment; expire_time goes
            // out beside it as the raw number, for scripts that do their own sums.
            const auto remaining
                = CliFormat::expireRemaining(cli().texts(), user->expireTime, nowSeconds());
            lines << QStringLiteral("Account:    ") + CliFormat::printable(user->email);
            lines << QStringLiteral("Plan:       ") + CliFormat::printable(plan);
            lines << QStringLiteral("Remaining:  ") + remaining;
            out.set("email", utf8(user->email));
            out.set("plan", utf8(plan));
            out.set("remaining", utf8(remaining));
            out.set("expire_time", user->expireTime);
        }
        if (signedIn) {
            lines << QStringLiteral("Node:       ")
                    + (node ? QString(CliNodes::name(cli(), *node) + QStringLiteral(" (")
                           + CliNodes::endpoint(*node) + u')')
                            : cli().t("choose_node"));
            // Null when signed in with no node selected; the key is missing altogether when signed
            // out.
            out.set("selected_node", node ? CliNodes::summary(cli(), *node) : OrderedJson());
        }
        const auto connection = connected ? cli().t("connected") : cli().t("disconnected");
        lines << QStringLiteral("Connection: ") + connection;
        out.set("connected", connected);
        out.set("connection", utf8(connection));
        out.print(lines.join(u'\n'));
        // Signed out, no account or node data was shown, so there is no cached part to report.
        co_return signedIn ? cacheUse() : cli().shownFresh();
    }

private:
    // Names the parts of the answer that came from the cache and returns the matching exit code. A
    // part counts when its data is there as well as marked as cached.
    [[nodiscard]] int cacheUse() const
    {
        const auto &app = cli().provider();
        QList<CachePart> cached;
        if (app.user() && cli().isFromCache(CachePart::User))
            cached << CachePart::User;
        // The selected node is shown as the node list has it.
        if (!app.nodes().isEmpty() && cli().isFromCache(CachePart::Nodes))
            cached << CachePart::Nodes;
        // Offline, even "signed in" is only what was stored.
        if (cached.isEmpty() && !app.isOffline())
            return cli().shownFresh();
        // Chooses the reason to give. Online with a cached user and a fresh node list, the list
        // holds User alone and the general "server_unreachable" text is used. If the node list is
        // cached too, or the provider is offline, cacheReason() explains it. Offline the list may
        // even be empty.
        const bool ownFailure = app.isOffline() || cached.contains(CachePart::Nodes);
        return cli().shownFromCache(
            cached, ownFailure ? cli().cacheReason() : cli().t("server_unreachable"));
    }
};

// Counts 1024 * 1024 * 1024 bytes to a GB and converts to double before dividing, so the fraction
// survives: 1610612736 bytes give "1.50 GB".
QString gigabytes(std::int64_t bytes)
{
    return QString::number(double(bytes) / (1024.0 * 1024.0 * 1024.0), 'f', 2)
        + QStringLiteral(" GB");
}

// The full account record. Its user data may come from the cache, while the traffic counters are
// asked of the panel on each run.
class Account : public CliCommand
{
public:
    using CliCommand::CliCommand;

    [[nodiscard]] bool showsCache() const override { return true; }

    QCoro::Task<int> run() override
    {
        // Without a user record there is nothing to show, so this ends before the panel is asked.
        if (!cli().provider().user())
            co_return cli().failWithState(cli().t("failed"));
        // A copy: the state object may replace its record while the panel answers.
        const auto user = *cli().provider().user();
        // The account answer carries no traffic counters; the subscription information does.
        const auto subscription = co_await cli().provider().panelClient().getSubscriptionInfo();
        // Empty means that the panel gave no usable answer, which is kept apart from counters that
        // are zero.
        std::optional<std::pair<std::int64_t, std::int64_t>> traffic; // used, total
        if (subscription && subscription->is_object()) {
            // A missing or unreadable counter counts as 0. With u = 100, d = 50 and no
            // transfer_enable, the pair is 150 used of 0.
            const auto count = [&](const char *key) {
                return JsonRules::lenientInt(JsonRules::member(*subscription, key)).value_or(0);
            };
            traffic = std::pair{count("u") + count("d"), count("transfer_enable")};
        }
        // Shown before the traffic is checked, so the user still gets the rest of the account when
        // the command ends with kFailed.
        show(user, traffic);
        // Offline, the state object says why; otherwise only the account's own load failed,
        // which it does not report.
        const int code = cli().isFromCache(CachePart::User)
            ? cli().shownFromCache({CachePart::User},
                cli().provider().isOffline() ? cli().cacheReason() : cli().t("server_unreachable"))
            : cli().shownFresh();
        // The rest of the account is shown, but without its traffic the answer is incomplete.
        if (!traffic)
            co_return cli().fail(
                CliApp::kFailed, QStringLiteral("the panel did not give the traffic counters"));
        // Reached when the traffic is known; without it kFailed takes the place of this code,
        // though any notice about cached data has been given by then.
        co_return code;
    }

private:
    // Writes the record as a table and as JSON. Missing traffic appears as "-" in the table.
    void show(const V2BoardUser &user,
        const std::optional<std::pair<std::int64_t, std::int64_t>> &traffic) const
    {
        const auto &texts = cli().texts();
        const auto plan = planName(cli(), user);
        // An expire time of 0 stands for a plan without an end, so it gets the "lifetime_valid"
        // text; formatted as a date it would read as 1970.
        const QList<QStringList> rows{
            {QStringLiteral("Account"), CliFormat::printable(user.email)},
            {QStringLiteral("Plan"), CliFormat::printable(plan)},
            {QStringLiteral("Remaining"),
                CliFormat::expireRemaining(texts, user.expireTime, nowSeconds())},
            {QStringLiteral("Expires"),
                user.expireTime == 0 ? cli().t("lifetime_valid")
                                     : CliFormat::dateTime(user.expireTime)},
            {QStringLiteral("Traffic used"),
                traffic ? QString(
                    gigabytes(traffic->first) + QStringLiteral(" / ") + gigabytes(traffic->second))
                        : QStringLiteral("-")},
            {QStringLiteral("Balance"), CliFormat::amount(double(user.balance))},
            {QStringLiteral("Commission"), CliFormat::amount(double(user.commissionBalance))},
            {QStringLiteral("Created"), CliFormat::dateTime(user.createdAt)},
        };
        auto &out = cli().out();
        out.print(CliText::table(rows));
        out.set("user", user.toJson());
        out.set("plan", utf8(plan));
        // The JSON carries plain byte counts, not the GB text of the table, and null when the
        // counters are unknown.
        out.set("traffic_used", traffic ? OrderedJson(traffic->first) : OrderedJson());
        out.set("traffic_total", traffic ? OrderedJson(traffic->second) : OrderedJson());
    }
};

// Prints the panel's announcements, one block each, with a blank line between blocks.
class Notices : public CliCommand
{
public:
    using CliCommand::CliCommand;

    QCoro::Task<int> run() override
    {
        // An empty optional is a failed request; an empty list is a valid answer, shown as "-"
        // with kOk.
        const auto fetched = co_await cli().provider().fetchNoticeList();
        if (!fetched)
            co_return cli().fail(
                CliApp::kFailed, QStringLiteral("the panel did not give the announcements"));
        OrderedJson json = OrderedJson::array();
        QStringList blocks;
        for (const auto &notice : *fetched) {
            json.push_back({{"title", utf8(notice.title)}, {"content", utf8(notice.content)},
                {"img_url", notice.imgUrl ? OrderedJson(utf8(*notice.imgUrl)) : OrderedJson()}});
            // The cleaned title is both printed and measured, so the row of dashes below it
            // matches what is on the screen. The JSON above keeps the title as the panel sent it.
            const auto title = CliFormat::printable(notice.title);
            blocks << title + u'\n' + QString(CliText::displayWidth(title), u'-') + u'\n'
                    + notice.content;
        }
        cli().out().show("notices", std::move(json),
            fetched->isEmpty() ? QStringLiteral("-") : blocks.join(QStringLiteral("\n\n")));
        co_return CliApp::kOk;
    }
};

} // namespace

namespace CliCommands {

std::unique_ptr<CliCommand> status(CliApp &cli)
{
    return std::make_unique<Status>(cli);
}

std::unique_ptr<CliCommand> account(CliApp &cli)
{
    return std::make_unique<Account>(cli);
}

std::unique_ptr<CliCommand> notices(CliApp &cli)
{
    return std::make_unique<Notices>(cli);
}

} // namespace CliCommands
