#include "cli/cli_options.h"

#include "l10n/app_localizations.h"

namespace CliOptions {

namespace {

QString optionLabel(const OptionDef &option)
{
    QString label = QStringLiteral("--") + option.name;
    if (!option.valueName.isEmpty())
        label += u' ' + option.valueName;
    return label;
}

const OptionDef *findOption(const QList<OptionDef> &options, const QString &name)
{
    for (const auto &option : options) {
        if (option.name == name)
            return &option;
    }
    return nullptr;
}

} // namespace

const QList<OptionDef> &globalOptions()
{
    static const QList<OptionDef> options{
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

const CommandDef *command(const QString &name)
{
    for (const auto &def : commands()) {
        if (def.name == name)
            return &def;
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
    const CommandDef *def;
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
        if (!option && def && i > commandAt)
            option = findOption(def->options, name);
        if (!option)
            return def ? QStringLiteral("%1 has no option --%2").arg(def->name, name)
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
    const CommandDef *def = nullptr;
    if (commandAt >= 0) {
        def = command(arguments.at(commandAt));
        if (!def) {
            parsed.error = QStringLiteral("unknown command \"%1\"").arg(arguments.at(commandAt));
            return parsed;
        }
    }
    Reader reader{arguments, commandAt, def, {}, {}};
    if (parsed.error = reader.readAll(); !parsed.error.isEmpty())
        return parsed;
    auto &invocation = reader.invocation;
    if (!def) {
        if (invocation.help || invocation.version)
            parsed.invocation = invocation;
        else
            parsed.error = QStringLiteral("no command given");
        return parsed;
    }
    invocation.command = def->name;
    if (!invocation.help && !invocation.version
        && (reader.positional.size() < def->minArguments
            || reader.positional.size() > def->maxArguments)) {
        parsed.error = QStringLiteral("usage: velmora-cli %1")
                           .arg(QString(def->name + u' ' + def->arguments).trimmed());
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
    for (const auto &def : commands())
        text += QStringLiteral("  %1 %2\n")
                    .arg(QString(def.name + u' ' + def.arguments).trimmed(), -32)
                    .arg(def.summary);
    text += QStringLiteral("\nGlobal options:\n");
    for (const auto &option : globalOptions())
        text += QStringLiteral("  %1 %2\n").arg(optionLabel(option), -32).arg(option.help);
    text += QStringLiteral("\nExit status: 0 success, 1 the operation failed, 2 usage error, 3 "
                           "saved data shown because the panel failed.\n"
                           "Run \"velmora-cli <command> --help\" for a command's options.\n");
    return text;
}

QString help(const CommandDef &def)
{
    QString text
        = QStringLiteral("Usage: velmora-cli %1%2\n\n%3\n")
              .arg(QString(def.name + u' ' + def.arguments).trimmed(),
                  def.options.isEmpty() ? QString() : QStringLiteral(" [options]"), def.summary);
    if (!def.options.isEmpty()) {
        text += QStringLiteral("\nOptions:\n");
        for (const auto &option : def.options)
            text += QStringLiteral("  %1 %2\n").arg(optionLabel(option), -24).arg(option.help);
    }
    text += QStringLiteral("\nGlobal options: --lang CODE, --json, --quiet, --verbose, "
                           "--preferences FILE, --version.\n");
    return text;
}

} // namespace CliOptions
