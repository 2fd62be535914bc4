// The command table: every command's name, usage line, options, help text, what it needs
// opened and its handler, in the order the usage text lists them.

#include "cli/cli_command.h"
#include "cli/cli_options.h"
#include "cli/commands/commands.h"

namespace CliOptions {

namespace {

const OptionDef kPasswordStdin{QStringLiteral("password-stdin"), {},
    QStringLiteral("read the password from the first line of standard input")};

OptionDef nodeOption()
{
    return {QStringLiteral("node"), QStringLiteral("INDEX|NAME"),
        QStringLiteral("select this node first")};
}

} // namespace

const QList<CommandDef> &commands()
{
    static const QList<CommandDef> table{
        {QStringLiteral("login"), QStringLiteral("EMAIL"), 1, 1, {kPasswordStdin},
            QStringLiteral("sign in; the password is asked for without echo"), Session::Settings,
            &CliCommands::login},
        {QStringLiteral("logout"), {}, 0, 0, {}, QStringLiteral("sign out and forget the account"),
            Session::Restored, &CliCommands::logout},
        {QStringLiteral("register"), QStringLiteral("EMAIL CODE"), 2, 2,
            {{QStringLiteral("invite"), QStringLiteral("CODE"), QStringLiteral("invite code")},
                kPasswordStdin},
            QStringLiteral("create an account with the code from send-code"), Session::Settings,
            &CliCommands::registerAccount},
        {QStringLiteral("send-code"), QStringLiteral("EMAIL"), 1, 1, {},
            QStringLiteral("e-mail a verification code"), Session::Settings,
            &CliCommands::sendCode},
        {QStringLiteral("reset-password"), QStringLiteral("EMAIL CODE"), 2, 2, {kPasswordStdin},
            QStringLiteral("set a new password with the code from send-code"), Session::Settings,
            &CliCommands::resetPassword},
        {QStringLiteral("status"), {}, 0, 0, {},
            QStringLiteral("sign-in, plan, remaining time, selected node, connection"),
            Session::Restored, &CliCommands::status},
        {QStringLiteral("account"), {}, 0, 0, {}, QStringLiteral("the account's details"),
            Session::SignedIn, &CliCommands::account},
        {QStringLiteral("nodes"), {}, 0, 0,
            {{QStringLiteral("refresh"), {},
                QStringLiteral("download the subscription again; fail when that fails")}},
            QStringLiteral("list the nodes (* marks the selected one)"), Session::SignedIn,
            &CliCommands::nodes},
        {QStringLiteral("select"), QStringLiteral("INDEX|NAME"), 1, 1, {},
            QStringLiteral("select the node to connect to"), Session::SignedIn,
            &CliCommands::select},
        {QStringLiteral("connect"), {}, 0, 0, {nodeOption()},
            QStringLiteral("connect and stay until Ctrl-C or SIGTERM, which disconnect"),
            Session::SignedIn, &CliCommands::connectAndWait},
        {QStringLiteral("disconnect"), {}, 0, 0, {},
            QStringLiteral("stop a core left running, switch the system proxy off"),
            Session::Restored, &CliCommands::disconnect},
        {QStringLiteral("latency"), QStringLiteral("[INDEX|NAME]"), 0, 1,
            {{QStringLiteral("all"), {}, QStringLiteral("measure every node")}},
            QStringLiteral("measure a node's latency (default: the selected node)"),
            Session::SignedIn, &CliCommands::latency},
        {QStringLiteral("plans"), {}, 0, 0, {}, QStringLiteral("list the plans and their prices"),
            Session::SignedIn, &CliCommands::plans},
        {QStringLiteral("buy"), QStringLiteral("PLAN_ID CYCLE"), 2, 2,
            {{QStringLiteral("method"), QStringLiteral("ID"),
                QStringLiteral("payment method id (needed when there are several)")}},
            QStringLiteral("order a plan, print the payment address and wait until it is paid"),
            Session::SignedIn, &CliCommands::buy},
        {QStringLiteral("orders"), {}, 0, 0, {}, QStringLiteral("list the account's orders"),
            Session::SignedIn, &CliCommands::orders},
        {QStringLiteral("order-cancel"), QStringLiteral("TRADE_NO"), 1, 1, {},
            QStringLiteral("cancel a pending order"), Session::SignedIn, &CliCommands::cancelOrder},
        {QStringLiteral("redeem"), QStringLiteral("CODE"), 1, 1, {},
            QStringLiteral("redeem a gift card"), Session::SignedIn, &CliCommands::redeem},
        {QStringLiteral("notices"), {}, 0, 0, {}, QStringLiteral("the announcements"),
            Session::SignedIn, &CliCommands::notices},
        {QStringLiteral("config"), {}, 0, 0, {},
            QStringLiteral("the effective deployment settings and the preferences file"),
            Session::None, &CliCommands::config},
        {QStringLiteral("parse"), QStringLiteral("[FILE]"), 0, 1,
            {{QStringLiteral("show-secrets"), {},
                QStringLiteral("with --json: print user ids and share links unmasked")}},
            QStringLiteral("the nodes of a subscription body (file or standard input)"),
            Session::None, &CliCommands::parse},
        {QStringLiteral("export-config"), QStringLiteral("INDEX|NAME|LINK"), 1, 1,
            {{QStringLiteral("pretty"), {}, QStringLiteral("indent the document")}},
            QStringLiteral("the Xray document the engine would write for a node or share link"),
            Session::None, &CliCommands::exportConfig},
    };
    return table;
}

} // namespace CliOptions
