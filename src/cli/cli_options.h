#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class CliApp;
class CliCommand;

// The command line of velmora-cli: global options, the command table and its help texts.
namespace CliOptions {

struct OptionDef
{
    QString name; // without the leading "--"
    QString valueName; // empty for a switch
    QString help;
};

/// What a command needs opened before it runs.
enum class Session {
    None, // nothing: it works offline (or opens what it needs itself)
    Settings, // valid deployment settings; it builds the composition root when it needs it
    Restored, // the stored sign-in restored, signed in or not
    SignedIn, // a restored sign-in, or the command fails with "not signed in"
};

struct CommandDef
{
    QString name;
    QString arguments; // "EMAIL CODE", for the usage line
    int minArguments = 0;
    int maxArguments = 0;
    QList<OptionDef> options;
    QString summary;
    Session session = Session::None;
    std::unique_ptr<CliCommand> (*make)(CliApp &cli) = nullptr;
};

/// Every command, in the order the usage text lists them: the one table of names, usage
/// lines, help texts and handlers (cli_commands.cpp).
[[nodiscard]] const QList<CommandDef> &commands();
[[nodiscard]] const CommandDef *command(const QString &name);
/// The options every command accepts.
[[nodiscard]] const QList<OptionDef> &globalOptions();

struct Invocation
{
    QString command;
    QStringList arguments;
    QHash<QString, QString> options; // command options; switches map to ""
    QString language; // --lang; empty: the stored language
    QString preferencesFile; // --preferences; empty: VELMORA_PREFERENCES_FILE or the default
    bool json = false;
    bool quiet = false;
    bool verbose = false;
    bool help = false;
    bool version = false;

    [[nodiscard]] bool has(const QString &option) const { return options.contains(option); }
    [[nodiscard]] QString value(const QString &option) const { return options.value(option); }
};

struct Parsed
{
    std::optional<Invocation> invocation;
    QString error; // a usage error, for standard error
    bool json = false; // --json was given, so the error is reported as JSON too
};

/// Parses the arguments after the program name. Global options may stand before or after the
/// command; "--name=value" and "--name value" are both accepted; "--" ends the options.
[[nodiscard]] Parsed parse(const QStringList &arguments);

/// The overview: every command with its summary and the global options.
[[nodiscard]] QString usage();
/// One command's usage line, options and summary.
[[nodiscard]] QString help(const CommandDef &def);

} // namespace CliOptions
