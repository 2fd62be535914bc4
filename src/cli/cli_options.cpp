#include "cli/cli_options.h"

#include "l10n/app_localizations.h"

namespace CliOptions {

namespace {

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
        {QStringLiteral("version"), {},
            QStringLiteral("print the version, the Git commit and the Qt version")},
    };
    return options;
}

const CommandSpec *command(const QString &name)
{
    for (const auto &spec : commands()) {
        if (spec.name == name)
            return &spec;
    }
    return nullptr;
}

namespace {

bool isOption(const QString &argument)
{
    return argument.startsWith(u'-') && argument != u"-" && argument != u"--";
}

QString optionName(const QString &argument)
{
    return argument.startsWith(QStringLiteral("--")) ? argument.mid(2).section(u'=', 0, 0)
                                                     : argument;
}

// The command is the first argument that is neither an option nor a global option's value;
// -1 when there is none.
qsizetype commandIndex(const QStringList &arguments)
{
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const auto &argument = arguments.at(i);
        if (argument == u"--")
            return i + 1 < arguments.size() ? i + 1 : -1;
        if (!isOption(argument))
            return i;
        const auto *global = findOption(globalOptions(), optionName(argument));
        if (global && !global->valueName.isEmpty() && !argument.contains(u'='))
            ++i;
    }
    return -1;
}

// A global option's value (or switch) into the invocation; an error text when it is refused.
QString applyGlobal(Invocation &invocation, const QString &name, const QString &value)
{
    if (name == u"lang") {
        if (!AppLocalizations::supportedLanguages().contains(value))
            return QStringLiteral("--lang must be one of %1, not \"%2\"")
                .arg(AppLocalizations::supportedLanguages().join(u", "), value);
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
    } else if (name == u"version") {
        invocation.version = true;
    }
    return {};
}

// Reads the options and positional arguments around the command at `commandAt`.
struct Reader
{
    const QStringList &arguments;
    qsizetype commandAt;
    const CommandSpec *spec;
    Invocation invocation;
    QStringList positional;

    // The option at `i` (moving `i` past its value); an error text when it is refused.
    QString readOption(qsizetype &i)
    {
        const auto &argument = arguments.at(i);
        if (argument == u"-h") {
            invocation.help = true;
            return {};
        }
        if (!argument.startsWith(QStringLiteral("--")))
            return QStringLiteral("unknown option %1").arg(argument);
        const auto name = optionName(argument);
        const auto eq = argument.indexOf(u'=');
        const auto *option = findOption(globalOptions(), name);
        const bool global = option != nullptr;
        if (!option && spec && i > commandAt)
            option = findOption(spec->options, name);
        if (!option)
            return spec ? QStringLiteral("%1 has no option --%2").arg(spec->name, name)
                        : QStringLiteral("unknown option --%1").arg(name);
        QString value;
        if (option->valueName.isEmpty()) {
            if (eq >= 0)
                return QStringLiteral("--%1 takes no value").arg(name);
        } else if (eq >= 0) {
            value = argument.mid(eq + 1);
        } else if (i + 1 < arguments.size() && i + 1 != commandAt) {
            value = arguments.at(++i);
        } else {
            return QStringLiteral("--%1 needs a value").arg(name);
        }
        if (!option->valueName.isEmpty() && value.isEmpty())
            return QStringLiteral("--%1 needs a value").arg(name);
        if (!global) {
            invocation.options.insert(name, value);
            return {};
        }
        return applyGlobal(invocation, name, value);
    }

    QString readAll()
    {
        bool optionsEnded = false;
        for (qsizetype i = 0; i < arguments.size(); ++i) {
            const auto &argument = arguments.at(i);
            if (i == commandAt)
                continue;
            if (!optionsEnded && argument == u"--") {
                optionsEnded = true;
            } else if (optionsEnded || !isOption(argument)) {
                positional.append(argument);
            } else if (auto error = readOption(i); !error.isEmpty()) {
                return error;
            }
        }
        return {};
    }
};

} // namespace

Parsed parse(const QStringList &arguments)
{
    Parsed parsed;
    parsed.json = arguments.contains(QStringLiteral("--json"));
    const qsizetype commandAt = commandIndex(arguments);
    const CommandSpec *spec = nullptr;
    if (commandAt >= 0) {
        spec = command(arguments.at(commandAt));
        if (!spec) {
            parsed.error = QStringLiteral("unknown command \"%1\"").arg(arguments.at(commandAt));
            return parsed;
        }
    }
    Reader reader{arguments, commandAt, spec, {}, {}};
    if (parsed.error = reader.readAll(); !parsed.error.isEmpty())
        return parsed;
    auto &invocation = reader.invocation;
    if (!spec) {
        if (invocation.help || invocation.version)
            parsed.invocation = invocation;
        else
            parsed.error = QStringLiteral("no command given");
        return parsed;
    }
    invocation.command = spec->name;
    if (!invocation.help && !invocation.version
        && (reader.positional.size() < spec->minArguments
            || reader.positional.size() > spec->maxArguments)) {
        parsed.error = QStringLiteral("usage: velmora-cli %1")
                           .arg(QString(spec->name + u' ' + spec->arguments).trimmed());
        return parsed;
    }
    invocation.arguments = reader.positional;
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
    text += QStringLiteral("\nExit status: 0 success, 1 the operation failed, 2 usage error, 3 "
                           "saved data shown because the panel failed.\n"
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
                           "--preferences FILE, --version.\n");
    return text;
}

} // namespace CliOptions
