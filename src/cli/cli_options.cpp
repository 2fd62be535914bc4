#include "cli/cli_options.h"

#include "l10n/app_localizations.h"

namespace CliOptions {

namespace {

const OptionSpec kPasswordStdin{QStringLiteral("password-stdin"), {},
    QStringLiteral("read the password from the first line of standard input")};

OptionSpec nodeOption()
{
    return {QStringLiteral("node"), QStringLiteral("INDEX|NAME"),
        QStringLiteral("select this node first")};
}

QString optionLabel(const OptionSpec &option)
{
    QString label = QStringLiteral("--") + option.name;
    if (!option.valueName.isEmpty())
        label += u' ' + option.valueName;
    return label;
}

const OptionSpec *findOption(const QList<OptionSpec> &options, const QString &name)
{
    for (const auto &option : options) {
        if (option.name == name)
            return &option;
    }
    return nullptr;
}

} // namespace

const QList<OptionSpec> &globalOptions()
{
    static const QList<OptionSpec> options{
        {QStringLiteral("lang"), QStringLiteral("CODE"),
            QStringLiteral(
                "language of the texts: en, zh, th, lo or vi (default: the stored one)")},
        {QStringLiteral("json"), {}, QStringLiteral("print one JSON document instead of text")},
        {QStringLiteral("quiet"), {}, QStringLiteral("leave out progress and confirmation lines")},
        {QStringLiteral("verbose"), {}, QStringLiteral("print the debug lines on standard error")},
        {QStringLiteral("preferences"), QStringLiteral("FILE"),
            QStringLiteral("the preferences file (also VELMORA_PREFERENCES_FILE)")},
        {QStringLiteral("help"), {}, QStringLiteral("show help")},
    };
    return options;
}

const QList<CommandSpec> &commands()
{
    static const QList<CommandSpec> table{
        {QStringLiteral("login"), QStringLiteral("EMAIL"), 1, 1, {kPasswordStdin},
            QStringLiteral("sign in; the password is asked for without echo")},
        {QStringLiteral("logout"), {}, 0, 0, {}, QStringLiteral("sign out and forget the account")},
        {QStringLiteral("register"), QStringLiteral("EMAIL CODE"), 2, 2,
            {{QStringLiteral("invite"), QStringLiteral("CODE"), QStringLiteral("invite code")},
                kPasswordStdin},
            QStringLiteral("create an account with the code from send-code")},
        {QStringLiteral("send-code"), QStringLiteral("EMAIL"), 1, 1, {},
            QStringLiteral("e-mail a verification code")},
        {QStringLiteral("reset-password"), QStringLiteral("EMAIL CODE"), 2, 2, {kPasswordStdin},
            QStringLiteral("set a new password with the code from send-code")},
        {QStringLiteral("status"), {}, 0, 0, {},
            QStringLiteral("sign-in, plan, remaining time, selected node, connection")},
        {QStringLiteral("account"), {}, 0, 0, {}, QStringLiteral("the account's details")},
        {QStringLiteral("nodes"), {}, 0, 0,
            {{QStringLiteral("refresh"), {},
                QStringLiteral("download the subscription again; fail when that fails")}},
            QStringLiteral("list the nodes (* marks the selected one)")},
        {QStringLiteral("select"), QStringLiteral("INDEX|NAME"), 1, 1, {},
            QStringLiteral("select the node to connect to")},
        {QStringLiteral("connect"), {}, 0, 0, {nodeOption()},
            QStringLiteral("connect and stay until Ctrl-C or SIGTERM, which disconnect")},
        {QStringLiteral("disconnect"), {}, 0, 0, {},
            QStringLiteral("stop a core left running, switch the system proxy off")},
        {QStringLiteral("latency"), QStringLiteral("[INDEX|NAME]"), 0, 1,
            {{QStringLiteral("all"), {}, QStringLiteral("measure every node")}},
            QStringLiteral("measure a node's latency (default: the selected node)")},
        {QStringLiteral("plans"), {}, 0, 0, {}, QStringLiteral("list the plans and their prices")},
        {QStringLiteral("buy"), QStringLiteral("PLAN_ID CYCLE"), 2, 2,
            {{QStringLiteral("method"), QStringLiteral("ID"),
                QStringLiteral("payment method id (needed when there are several)")}},
            QStringLiteral("order a plan, print the payment address and wait until it is paid")},
        {QStringLiteral("orders"), {}, 0, 0, {}, QStringLiteral("list the account's orders")},
        {QStringLiteral("order-cancel"), QStringLiteral("TRADE_NO"), 1, 1, {},
            QStringLiteral("cancel a pending order")},
        {QStringLiteral("redeem"), QStringLiteral("CODE"), 1, 1, {},
            QStringLiteral("redeem a gift card")},
        {QStringLiteral("notices"), {}, 0, 0, {}, QStringLiteral("the announcements")},
        {QStringLiteral("config"), {}, 0, 0, {},
            QStringLiteral("the effective deployment settings and the preferences file")},
        {QStringLiteral("parse"), QStringLiteral("[FILE]"), 0, 1,
            {{QStringLiteral("show-secrets"), {},
                QStringLiteral("with --json: print user ids and share links unmasked")}},
            QStringLiteral("the nodes of a subscription body (file or standard input)")},
        {QStringLiteral("export-config"), QStringLiteral("INDEX|NAME|LINK"), 1, 1,
            {{QStringLiteral("pretty"), {}, QStringLiteral("indent the document")}},
            QStringLiteral("the Xray document the engine would write for a node or share link")},
    };
    return table;
}

const CommandSpec *command(const QString &name)
{
    for (const auto &spec : commands()) {
        if (spec.name == name)
            return &spec;
    }
    return nullptr;
}

Parsed parse(const QStringList &arguments)
{
    Parsed parsed;
    parsed.json = arguments.contains(QStringLiteral("--json"));
    const auto isOption = [](const QString &argument) {
        return argument.startsWith(u'-') && argument != u"-" && argument != u"--";
    };
    const auto optionName = [](const QString &argument) {
        return argument.startsWith(QStringLiteral("--")) ? argument.mid(2).section(u'=', 0, 0)
                                                         : argument;
    };

    // The command is the first argument that is neither an option nor a global option's value.
    qsizetype commandAt = -1;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const auto &argument = arguments.at(i);
        if (argument == u"--") {
            commandAt = i + 1 < arguments.size() ? i + 1 : -1;
            break;
        }
        if (!isOption(argument)) {
            commandAt = i;
            break;
        }
        const auto *global = findOption(globalOptions(), optionName(argument));
        if (global && !global->valueName.isEmpty() && !argument.contains(u'='))
            ++i;
    }
    const CommandSpec *spec = nullptr;
    if (commandAt >= 0) {
        spec = command(arguments.at(commandAt));
        if (!spec) {
            parsed.error = QStringLiteral("unknown command \"%1\"").arg(arguments.at(commandAt));
            return parsed;
        }
    }

    Invocation invocation;
    QStringList positional;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const auto &argument = arguments.at(i);
        if (i == commandAt)
            continue;
        if (!optionsEnded && argument == u"--") {
            optionsEnded = true;
            continue;
        }
        if (optionsEnded || !isOption(argument)) {
            positional.append(argument);
            continue;
        }
        if (argument == u"-h") {
            invocation.help = true;
            continue;
        }
        if (!argument.startsWith(QStringLiteral("--"))) {
            parsed.error = QStringLiteral("unknown option %1").arg(argument);
            return parsed;
        }
        const auto name = optionName(argument);
        const auto eq = argument.indexOf(u'=');
        const auto *option = findOption(globalOptions(), name);
        const bool global = option != nullptr;
        if (!option && spec && i > commandAt)
            option = findOption(spec->options, name);
        if (!option) {
            parsed.error = spec ? QStringLiteral("%1 has no option --%2").arg(spec->name, name)
                                : QStringLiteral("unknown option --%1").arg(name);
            return parsed;
        }
        QString value;
        if (option->valueName.isEmpty()) {
            if (eq >= 0) {
                parsed.error = QStringLiteral("--%1 takes no value").arg(name);
                return parsed;
            }
        } else if (eq >= 0) {
            value = argument.mid(eq + 1);
        } else if (i + 1 < arguments.size() && i + 1 != commandAt) {
            value = arguments.at(++i);
        } else {
            parsed.error = QStringLiteral("--%1 needs a value").arg(name);
            return parsed;
        }
        if (!option->valueName.isEmpty() && value.isEmpty()) {
            parsed.error = QStringLiteral("--%1 needs a value").arg(name);
            return parsed;
        }
        if (!global) {
            invocation.options.insert(name, value);
        } else if (name == u"lang") {
            if (!AppLocalizations::supportedLanguages().contains(value)) {
                parsed.error = QStringLiteral("--lang must be one of %1, not \"%2\"")
                                   .arg(AppLocalizations::supportedLanguages().join(u", "), value);
                return parsed;
            }
            invocation.language = value;
        } else if (name == u"preferences") {
            invocation.preferencesFile = value;
        } else if (name == u"json") {
            invocation.json = true;
        } else if (name == u"quiet") {
            invocation.quiet = true;
        } else if (name == u"verbose") {
            invocation.verbose = true;
        } else if (name == u"help") {
            invocation.help = true;
        }
    }

    if (!spec) {
        if (invocation.help) {
            parsed.invocation = invocation;
            return parsed;
        }
        parsed.error = QStringLiteral("no command given");
        return parsed;
    }
    invocation.command = spec->name;
    if (!invocation.help
        && (positional.size() < spec->minArguments || positional.size() > spec->maxArguments)) {
        parsed.error = QStringLiteral("usage: velmora-cli %1")
                           .arg(QString(spec->name + u' ' + spec->arguments).trimmed());
        return parsed;
    }
    invocation.arguments = positional;
    parsed.invocation = invocation;
    return parsed;
}

QString usage()
{
    QString text = QStringLiteral("Usage: velmora-cli <command> [options]\n\n"
                                  "The command-line front end of VelmoraVPN. Commands:\n");
    for (const auto &spec : commands())
        text += QStringLiteral("  %1 %2\n")
                    .arg(QString(spec.name + u' ' + spec.arguments).trimmed(), -32)
                    .arg(spec.summary);
    text += QStringLiteral("\nGlobal options:\n");
    for (const auto &option : globalOptions())
        text += QStringLiteral("  %1 %2\n").arg(optionLabel(option), -32).arg(option.help);
    text += QStringLiteral("\nExit status: 0 success, 1 the operation failed, 2 usage error.\n"
                           "Run \"velmora-cli <command> --help\" for a command's options.\n");
    return text;
}

QString help(const CommandSpec &spec)
{
    QString text
        = QStringLiteral("Usage: velmora-cli %1%2\n\n%3\n")
              .arg(QString(spec.name + u' ' + spec.arguments).trimmed(),
                  spec.options.isEmpty() ? QString() : QStringLiteral(" [options]"), spec.summary);
    if (!spec.options.isEmpty()) {
        text += QStringLiteral("\nOptions:\n");
        for (const auto &option : spec.options)
            text += QStringLiteral("  %1 %2\n").arg(optionLabel(option), -24).arg(option.help);
    }
    text += QStringLiteral("\nGlobal options: --lang CODE, --json, --quiet, --verbose, "
                           "--preferences FILE.\n");
    return text;
}

} // namespace CliOptions
