// The connection: connect (and stay until told to end), disconnect.

#include "cli/cli_app.h"
#include "cli/cli_command.h"
#include "cli/cli_nodes.h"
#include "cli/commands/commands.h"
#include "l10n/failure_texts.h"
#include "platform/single_instance.h"
#include "providers/app_context.h"
#include "providers/app_provider.h"
#include "services/exit_cleanup_host.h"
#include "services/vpn_service.h"
#include "services/windows_xray_service.h"

#include <QDateTime>
#include <qcoro/qcorotimer.h>

#include <chrono>

using CliText::utf8;

namespace {

// The core's reason after `summary`, both in the language of the texts.
QString withReason(const CliApp &cli, const QString &summary, const Failure &reason)
{
    return reason.failed() ? summary + QStringLiteral(": ") + cli.describe(reason) : summary;
}

class Connect : public CliCommand
{
public:
    using CliCommand::CliCommand;

    QCoro::Task<int> run() override
    {
        auto &app = cli().provider();
        std::optional<V2BoardNode> chosen;
        if (cli().invocation().has(QStringLiteral("node"))) {
            chosen = CliNodes::resolve(cli(), cli().invocation().value(QStringLiteral("node")));
            if (!chosen)
                co_return CliApp::kUsage;
        }
        // The window's connection is the window's: it ends it, and its tray shows it.
        if (SingleInstance::queryConnected(SingleInstance::defaultName()).value_or(false))
            co_return cli().fail(CliApp::kFailed,
                QStringLiteral("the VelmoraVPN window holds the connection: disconnect it there "
                               "first"));
        if (app.isVpnConnected())
            co_return cli().fail(CliApp::kFailed,
                QStringLiteral("already connected: 127.0.0.1:%1 is in use")
                    .arg(WindowsXrayService::kLocalPort));
        if (chosen)
            app.selectNode(*chosen);

        // The engine's own status: its changes during the clean-up arrive before the exit.
        m_watch = QObject::connect(&cli().context().engine(), &WindowsXrayService::statusChanged,
            &cli(), [this](XrayStatus status) { event(status); });
        cli().markReachedEngine();
        const int code = co_await app.connectVpn() ? co_await stayConnected() : co_await failed();
        QObject::disconnect(m_watch);
        co_return code;
    }

private:
    void event(XrayStatus status)
    {
        const auto text = status == XrayStatus::connected ? cli().t("connected")
            : status == XrayStatus::disconnected          ? cli().t("disconnected")
                                                          : statusText(status);
        OrderedJson entry = OrderedJson::object();
        entry["time"] = utf8(QDateTime::currentDateTime().toString(Qt::ISODate));
        entry["status"] = utf8(statusText(status));
        m_events.push_back(entry);
        cli().out().note(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss ")) + text);
    }

    QCoro::Task<int> failed()
    {
        auto &context = cli().context();
        const auto reason = context.vpn().lastFailure();
        // Whatever the attempt left (its file, a core) goes with the clean-up.
        const bool cleaned = co_await context.exitHost().cleanup();
        cli().out().set("events", m_events);
        if (cli().interrupted()) {
            // A termination request cancelled the connect: that is the way out, not a failure.
            cli().out().set("cancelled", true);
            cli().out().set("cleaned_up", cleaned);
            co_return CliApp::kOk;
        }
        if (reason.failed())
            cli().out().set("reason", utf8(reason.text()));
        const auto &error = cli().provider().failure();
        const auto state = error.failed() ? cli().describe(error) : cli().t("failed");
        co_return cli().fail(CliApp::kFailed, withReason(cli(), state, reason));
    }

    QCoro::Task<int> stayConnected()
    {
        auto &app = cli().provider();
        auto &engine = cli().context().engine();
        const auto node = *app.selectedNode();
        cli().out().set("node", CliNodes::summary(cli(), node));
        cli().out().set("proxy", "127.0.0.1:" + std::to_string(WindowsXrayService::kLocalPort));
        cli().out().note(cli().t("connected") + QStringLiteral(": ") + CliNodes::name(cli(), node)
            + QStringLiteral(" (%1) via 127.0.0.1:%2; Ctrl-C disconnects")
                  .arg(CliNodes::endpoint(node))
                  .arg(WindowsXrayService::kLocalPort));

        // Until Ctrl-C, SIGTERM or the end of the session (the exit host then cleans up: core
        // stopped, proxy off, file removed), or until the core ends on its own.
        const auto ended = [&engine] {
            return engine.status() == XrayStatus::disconnected
                || engine.status() == XrayStatus::error;
        };
        while (!cli().interrupted() && !ended())
            co_await QCoro::sleepFor(std::chrono::milliseconds(100));
        const auto reason = engine.lastFailure();
        const bool cleaned = co_await cli().context().exitHost().cleanup();
        if (engine.status() != XrayStatus::disconnected)
            co_await app.disconnectVpn();
        cli().out().set("events", m_events);
        cli().out().set("cleaned_up", cleaned);
        if (cli().interrupted())
            co_return CliApp::kOk;
        if (reason.failed())
            cli().out().set("reason", utf8(reason.text()));
        co_return cli().fail(
            CliApp::kFailed, withReason(cli(), QStringLiteral("the connection ended"), reason));
    }

    OrderedJson m_events = OrderedJson::array();
    QMetaObject::Connection m_watch;
};

class Disconnect : public CliCommand
{
public:
    using CliCommand::CliCommand;

    // No sign-in needed: a core left running outlives a sign-out too. Opening the session
    // probes the local inbound, as the window does at start-up.
    QCoro::Task<int> run() override
    {
        auto &engine = cli().context().engine();
        const bool wasConnected = cli().provider().isVpnConnected();
        co_await cli().provider().disconnectVpn();
        // What still answers there was not started by this program, which ends no one else's.
        const bool stillServed = co_await engine.probeConnected();
        cli().out().set("was_connected", wasConnected);
        if (stillServed)
            co_return cli().fail(CliApp::kFailed,
                QStringLiteral("127.0.0.1:%1 is still served by a program this one did not "
                               "start; the system proxy is off")
                    .arg(WindowsXrayService::kLocalPort));
        cli().out().note(
            wasConnected ? cli().t("disconnected") : QStringLiteral("Nothing was connected"));
        co_return CliApp::kOk;
    }
};

} // namespace

namespace CliCommands {

std::unique_ptr<CliCommand> connectAndWait(CliApp &cli)
{
    return std::make_unique<Connect>(cli);
}

std::unique_ptr<CliCommand> disconnect(CliApp &cli)
{
    return std::make_unique<Disconnect>(cli);
}

} // namespace CliCommands
