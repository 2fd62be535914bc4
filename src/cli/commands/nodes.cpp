// The node list: nodes, select, latency.

#include "cli/cli_app.h"
#include "cli/cli_command.h"
#include "cli/cli_nodes.h"
#include "cli/commands/commands.h"
#include "platform/terminal.h"
#include "providers/app_provider.h"
#include "services/windows_xray_service.h"

#include <qcoro/qcorotimer.h>

#include <chrono>

using CliText::utf8;

namespace {

// Lists the nodes, stores the choice of one, and measures their latency. The commands share the
// provider's node list, and two of them share the latency store in the preferences file: Latency
// writes its results there and a later Nodes run reads them for its latency column. Select hands
// its choice to the provider, which Nodes uses to mark the selected row and Latency uses as its
// target when no node is named. Each run() fills the text and JSON output and returns the exit
// code.
class Nodes : public CliCommand
{
public:
    using CliCommand::CliCommand;

    // True because run() can show a saved list and then end through shownFromCache().
    [[nodiscard]] bool showsCache() const override { return true; }

    QCoro::Task<int> run() override
    {
        auto &app = cli().provider();
        // The refresh has to finish before the list is copied below, or the copy would still be
        // the old list.
        if (cli().invocation().has(QStringLiteral("refresh"))) {
            // A failed download keeps the old list: report it, never as an empty subscription.
            if (!co_await app.refreshNodes())
                co_return cli().failWithState(cli().t("failed"));
        }
        // A copy: the loop below lets the event loop run, and the list could be replaced then.
        const auto all = app.nodes();
        // Taken together with the copy, before the loop first yields, so the check for a missing
        // list and the final exit code speak of the same list.
        const bool cached = cli().isFromCache(CachePart::Nodes);
        // The panel gave no list and none was saved: there is no list to show, which is not an
        // empty one.
        if (cached && all.isEmpty())
            co_return cli().failWithState(cli().t("failed"));
        const auto selected = app.selectedNode();
        const auto latencies = LatencyStore(cli().preferencesPath()).read();
        // Only what is shown is built: the table, or with --json the list.
        const bool json = cli().out().json();
        OrderedJson list = OrderedJson::array();
        QList<QStringList> rows;
        // The JSON type has no reserve() of its own, so the array inside it is reached through
        // get_ref(). This works because `list` was created as an array; on another type get_ref()
        // throws.
        if (json)
            list.get_ref<OrderedJson::array_t &>().reserve(static_cast<std::size_t>(all.size()));
        else
            rows.reserve(all.size());
        for (qsizetype i = 0; i < all.size(); ++i) {
            const auto &node = all.at(i);
            // Empty when the store has no measurement for the node; the JSON then holds null,
            // which differs from a measured 0.
            const auto latencyMs = LatencyStore::find(latencies, node);
            // The selected node is recognised by its url, so entries that share a url are all
            // marked.
            const bool isSelected = selected && selected->url == node.url;
            if (json) {
                auto summary = CliNodes::summary(cli(), node, i);
                summary["selected"] = isSelected;
                summary["latency_ms"] = latencyMs ? OrderedJson(*latencyMs) : OrderedJson();
                list.push_back(std::move(summary));
            } else {
                rows.append({isSelected ? QStringLiteral("*") : QStringLiteral(" "),
                    QString::number(i + 1), CliNodes::name(cli(), node), CliNodes::endpoint(node),
                    CliNodes::latencyText(cli(), latencyMs)});
            }
            // A long list must not keep a termination request waiting.
            if ((i + 1) % CliApp::kYieldEvery == 0) {
                // A sleep of zero still goes through the event loop, which lets a pending
                // termination request be handled before interrupted() is asked. An interrupted run
                // returns here with no part of the list shown, since the output is written after
                // the loop.
                co_await QCoro::sleepFor(std::chrono::milliseconds(0));
                if (cli().interrupted())
                    co_return CliApp::kFailed;
            }
        }
        cli().out().show("nodes", std::move(list),
            all.isEmpty() ? cli().t("no_nodes")
                : json    ? QString() // the document carries the list
                          : CliText::table(rows));
        // The list looks the same either way; this ending tells a fresh answer from a saved one
        // and gives the reason for the latter.
        if (!cached)
            co_return cli().shownFresh();
        co_return cli().shownFromCache({CachePart::Nodes}, cli().cacheReason());
    }
};

// Stores the chosen node in the provider. It does not connect, and it refuses while a connection
// is up.
class Select : public CliCommand
{
public:
    using CliCommand::CliCommand;

    QCoro::Task<int> run() override
    {
        // The node is resolved before the connection is checked, so an argument that fits no node
        // ends with kUsage even while connected.
        const auto node = CliNodes::resolve(cli(), cli().invocation().arguments.at(0));
        if (!node)
            co_return CliApp::kUsage;
        // Selecting while connected would switch the core of whichever process connected.
        if (cli().provider().isVpnConnected())
            co_return cli().fail(CliApp::kFailed,
                QStringLiteral("a connection is up: stop \"velmora-cli connect\" first, or "
                               "start it with --node"));
        cli().provider().selectNode(*node);
        cli().out().set("selected_node", CliNodes::summary(cli(), *node));
        cli().out().note(QStringLiteral("Selected ") + CliNodes::name(cli(), *node));
        co_return CliApp::kOk;
    }
};

// Measures one node, or with --all the whole list, then saves and shows the results.
class Latency : public CliCommand
{
public:
    using CliCommand::CliCommand;

    QCoro::Task<int> run() override
    {
        const bool all = cli().invocation().has(QStringLiteral("all"));
        // chooseTargets() reports through this code as well as its list. Test the code: it carries
        // the exit status that goes with an empty list.
        int code = CliApp::kOk;
        const auto targets = chooseTargets(all, &code);
        if (code != CliApp::kOk)
            co_return code;

        QList<std::pair<V2BoardNode, int>> measured;
        // A single node gets no progress line, and quiet output gets none either. Whether lines
        // are rewritten depends on stderr being a terminal, so redirecting stdout alone does not
        // change it.
        const bool showProgress = all && !cli().out().quiet();
        const bool progressOnTerminal = Terminal::isTerminal(stderr);
        for (qsizetype i = 0; i < targets.size(); ++i) {
            const auto &node = targets.at(i);
            if (showProgress) {
                // The last arg() call fills %3 and %4 in one step, so a "%4" inside the translated
                // text is not taken for a place marker. For the third of twelve nodes the line
                // starts with "[3/12]".
                const auto line = QStringLiteral("[%1/%2] %3 %4")
                                      .arg(i + 1)
                                      .arg(targets.size())
                                      .arg(cli().t("speed_test"), CliNodes::name(cli(), node));
                // One line rewritten in place on a terminal; one line per node elsewhere.
                cli().out().progress(progressOnTerminal
                        ? QString(u'\r' + line + QStringLiteral("\x1b[K"))
                        : QString(line + u'\n'));
            }
            // One node at a time: the next measurement starts after this one has ended. `targets`
            // is a copy of the list, so `node` stays valid while the event loop runs.
            measured.append({node, co_await cli().provider().getNodeLatency(node)});
            // Returning here skips store() and show(), so an interrupted run leaves the saved
            // latencies as they were, including for nodes already measured.
            if (cli().interrupted())
                co_return CliApp::kFailed;
        }
        // Clears the last progress line, so the table does not start behind its remains.
        if (showProgress && progressOnTerminal)
            cli().out().progress(QStringLiteral("\r\x1b[K"));
        LatencyStore(cli().preferencesPath()).store(measured);
        show(measured, all);
        co_return CliApp::kOk;
    }

private:
    // Picks the nodes to measure: the whole list with --all, else the named node, else the
    // selected one. On failure `*code` is set and the list is empty; on success `*code` is left
    // alone, so the caller must start it at kOk.
    QList<V2BoardNode> chooseTargets(bool all, int *code) const
    {
        const auto &arguments = cli().invocation().arguments;
        if (all && !arguments.isEmpty()) {
            *code = cli().fail(CliApp::kUsage, QStringLiteral("give a node or --all, not both"));
            return {};
        }
        if (all) {
            // With --all an empty list is a failure, not an empty result, so nothing is measured
            // or stored.
            if (cli().provider().nodes().isEmpty())
                *code = cli().fail(CliApp::kFailed, cli().t("no_nodes"));
            return cli().provider().nodes();
        }
        if (!arguments.isEmpty()) {
            const auto node = CliNodes::resolve(cli(), arguments.at(0));
            if (!node)
                *code = CliApp::kUsage;
            return node ? QList<V2BoardNode>{*node} : QList<V2BoardNode>();
        }
        if (const auto &selected = cli().provider().selectedNode())
            return {*selected};
        *code = cli().fail(
            CliApp::kUsage, cli().t("choose_node") + QStringLiteral(": give INDEX, NAME or --all"));
        return {};
    }

    void show(const QList<std::pair<V2BoardNode, int>> &measured, bool all) const
    {
        OrderedJson list = OrderedJson::array();
        QList<QStringList> rows;
        for (qsizetype i = 0; i < measured.size(); ++i) {
            const auto &[node, ms] = measured.at(i);
            // With --all the targets are the list itself, in order.
            const auto at = all ? i : cli().provider().nodes().indexOf(node);
            // A node that is not in the current list has index -1 and shows "-". Otherwise the
            // number is the one Nodes prints: index 0 is row 1.
            rows.append({at >= 0 ? QString::number(at + 1) : QStringLiteral("-"),
                CliNodes::name(cli(), node), CliNodes::latencyText(cli(), ms)});
            auto json = CliNodes::summary(cli(), node, at);
            json["latency_ms"] = ms;
            // The limit itself counts as unreachable, since the comparison is strict. latency_ms
            // keeps the raw number in that case too.
            json["reachable"] = ms < WindowsXrayService::kLatencyUnreachable;
            list.push_back(std::move(json));
        }
        cli().out().show("latencies", std::move(list), CliText::table(rows));
    }
};

} // namespace

namespace CliCommands {

std::unique_ptr<CliCommand> nodes(CliApp &cli)
{
    return std::make_unique<Nodes>(cli);
}

std::unique_ptr<CliCommand> select(CliApp &cli)
{
    return std::make_unique<Select>(cli);
}

std::unique_ptr<CliCommand> latency(CliApp &cli)
{
    return std::make_unique<Latency>(cli);
}

} // namespace CliCommands
