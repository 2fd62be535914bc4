// Looking at the setup and at nodes without the account: config, parse, export-config.

#include "cli/cli_app.h"
#include "cli/cli_command.h"
#include "cli/cli_nodes.h"
#include "cli/commands/commands.h"
#include "providers/app_context.h"
#include "services/subscription_parser.h"
#include "services/windows_xray_service.h"
#include "services/xray/xray_config_builder.h"
#include "utils/redact.h"

#include <QFile>
#include <QFileInfo>

using CliText::utf8;

namespace {

// Shows the deployment settings, turns a subscription text into a list of nodes, and builds the
// engine's document for one node. Each command is a coroutine that puts its answer into
// cli().out(), as text and as JSON values, and ends with the exit code. The first two open no
// session; the third opens one when its argument is not a link, because it then has to look the
// node up in the account's list. The functions at the end only create the commands.
class Config : public CliCommand
{
public:
    using CliCommand::CliCommand;

    QCoro::Task<int> run() override
    {
        const auto &settings = cli().settings();
        QList<QStringList> rows;
        OrderedJson values = OrderedJson::object();
        for (const auto &key : deploymentSettingKeys()) {
            // key.field is a pointer to a member of the settings, so the table of keys drives this
            // loop: a key added to deploymentSettingKeys() appears here without a change.
            const auto &value = settings.*key.field;
            // An empty secret stays empty instead of being masked, so the reader can tell an unset
            // one from a set one. The row and the JSON below must both use this value, not the raw
            // one.
            const auto shown
                = key.secret && !value.isEmpty() ? QString::fromLatin1(Redact::kMask) : value;
            rows.append({QString::fromLatin1(key.iniKey), shown,
                QStringLiteral("(") + QString::fromLatin1(key.envVar) + u')'});
            values[key.iniKey] = utf8(shown);
        }
        const auto settingsFile = DeploymentSettings::defaultSettingsFile();
        const bool settingsFound = QFileInfo::exists(settingsFile);
        // The problem is an empty string when there is none. It is reported as part of the answer
        // and the command still ends with kOk, so a broken setup can be looked at; ExportConfig
        // stops on the same check.
        const auto problem = settings.validate();
        const auto preferences = QFileInfo(cli().preferencesPath()).absoluteFilePath();

        auto &out = cli().out();
        out.set("settings", std::move(values));
        out.set("settings_file", utf8(settingsFile));
        out.set("settings_file_found", settingsFound);
        out.set("panel_base_url", utf8(settings.panelBaseUrl().toString()));
        // The key is present in both cases and holds null when there is no problem, so a script
        // need not test for a missing key.
        out.set("settings_problem", problem.isEmpty() ? OrderedJson() : OrderedJson(utf8(problem)));
        out.set("preferences_file", utf8(preferences));
        out.set("language", utf8(cli().texts().languageCode()));

        QString text = CliText::table(rows);
        text += QStringLiteral("\nsettings file:     %1 (%2)\n")
                    .arg(settingsFile,
                        settingsFound ? QStringLiteral("read") : QStringLiteral("not found"));
        text += QStringLiteral("panel address:     %1\n").arg(settings.panelBaseUrl().toString());
        if (!problem.isEmpty())
            text += QStringLiteral("problem:           %1\n").arg(problem);
        text += QStringLiteral("preferences file:  %1\n").arg(preferences);
        out.print(text);
        co_return CliApp::kOk;
    }
};

// Reads a subscription body from a file or from standard input and shows the nodes found in it. It
// needs neither valid settings nor a session.
class Parse : public CliCommand
{
public:
    using CliCommand::CliCommand;

    QCoro::Task<int> run() override
    {
        QByteArray body;
        const auto &arguments = cli().invocation().arguments;
        // No argument and "-" mean the same: read standard input to its end.
        if (arguments.isEmpty() || arguments.at(0) == u"-") {
            QFile input;
            if (!input.open(stdin, QIODevice::ReadOnly))
                co_return cli().fail(CliApp::kFailed, QStringLiteral("cannot read standard input"));
            body = input.readAll();
        } else {
            QFile input(arguments.at(0));
            if (!input.open(QIODevice::ReadOnly))
                co_return cli().fail(CliApp::kUsage,
                    QStringLiteral("cannot read %1: %2")
                        .arg(input.fileName(), input.errorString()));
            // A file is read where it lies, without a copy; a pipe or device the usual way.
            if (const auto size = input.size(); size > 0) {
                // The view does not own its bytes: they are valid while `input` exists. That holds
                // here because the parse and show() both finish before this scope is left. If the
                // mapping fails, or the size is 0, control falls through to readAll() below.
                if (const auto *mapped = input.map(0, size))
                    co_return show(SubscriptionParser::parseUtf8(
                        QByteArrayView(reinterpret_cast<const char *>(mapped), size)));
            }
            body = input.readAll();
        }
        co_return show(SubscriptionParser::parseUtf8(body));
    }

private:
    // Renders the parsed nodes and gives the exit code. A body without nodes is not an error: it
    // shows the "no_nodes" text and ends with kOk.
    int show(const QList<V2BoardNode> &list)
    {
        // The option matters for JSON alone; the table has no column for the uuid or the link.
        const bool reveal = cli().invocation().has(QStringLiteral("show-secrets"));
        // Only what is shown is built: the table, or with --json the list.
        const bool asJson = cli().out().json();
        OrderedJson json = OrderedJson::array();
        QList<QStringList> rows;
        for (qsizetype i = 0; i < list.size(); ++i) {
            const auto &node = list.at(i);
            if (!asJson) {
                rows.append({QString::number(i + 1), node.name, node.protocol, node.server,
                    QString::number(node.port)});
                continue;
            }
            auto record = node.toJson();
            if (!reveal) {
                // An empty uuid is left as toJson() gave it, so a mask tells that a value is
                // there.
                if (!node.uuid.isEmpty())
                    record["uuid"] = Redact::kMask;
                record["url"] = utf8(Redact::shareLink(node.url));
            }
            json.push_back(std::move(record));
        }
        cli().out().show("nodes", std::move(json),
            list.isEmpty() ? cli().t("no_nodes")
                : asJson   ? QString() // the document carries the list
                           : CliText::table(rows));
        return CliApp::kOk;
    }
};

// Builds the document for one node, given as a link or as an entry of the account's list, and
// shows it without connecting.
class ExportConfig : public CliCommand
{
public:
    using CliCommand::CliCommand;

    QCoro::Task<int> run() override
    {
        const auto target = cli().invocation().arguments.at(0).trimmed();
        V2BoardNode node;
        // "://" decides how the argument is read: with it the text is a link and no session is
        // opened, without it the text is looked up in the node list.
        if (target.contains(QStringLiteral("://"))) {
            node.url = target;
            node.name = target.section(u'#', 1);
        } else {
            // A node of the list: the account's, as every other command reads it.
            if (const auto problem = cli().settings().validate(); !problem.isEmpty())
                co_return cli().fail(CliApp::kFailed, problem);
            // The session must be open before resolve() searches the list. Any code other than kOk
            // is passed on unchanged.
            if (const int code = co_await cli().openSession(true); code != CliApp::kOk)
                co_return code;
            const auto resolved = CliNodes::resolve(cli(), target);
            if (!resolved)
                co_return CliApp::kUsage;
            node = *resolved;
        }
        // The engine's own builder when the engine exists; the same settings either way.
        const XrayConfigBuilder standalone(cli().settings());
        // `standalone` is declared outside this choice so that it lives as long as the reference.
        // Keep using this one builder below: lastError() has to be asked of the same object that
        // made the attempt.
        const auto &builder = cli().hasContext() ? cli().context().engine().builder() : standalone;
        const auto document = builder._generateXrayConfig(node);
        auto &out = cli().out();
        if (!document) {
            const auto reason = builder.lastError();
            // "reasons" is an array in both cases, with no entry or with one, and is set before
            // fail() ends the command.
            out.set("reasons",
                reason.isEmpty() ? OrderedJson::array() : OrderedJson::array({utf8(reason)}));
            co_return cli().fail(CliApp::kFailed,
                QStringLiteral("no Xray document for this node")
                    + (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason));
        }
        // The "document" value is the same with or without --pretty; the option changes the text
        // alone, from the form toFileContent() gives to one indented by two spaces.
        out.show("document", *document,
            cli().invocation().has(QStringLiteral("pretty"))
                ? QString::fromStdString(document->dump(2))
                : QString::fromUtf8(XrayConfigBuilder::toFileContent(*document)));
        co_return CliApp::kOk;
    }
};

} // namespace

namespace CliCommands {

std::unique_ptr<CliCommand> config(CliApp &cli)
{
    return std::make_unique<Config>(cli);
}

std::unique_ptr<CliCommand> parse(CliApp &cli)
{
    return std::make_unique<Parse>(cli);
}

std::unique_ptr<CliCommand> exportConfig(CliApp &cli)
{
    return std::make_unique<ExportConfig>(cli);
}

} // namespace CliCommands
