// velmora-cli: the command-line front end over the same state object, panel client and engine as
// the window.

#include "cli/cli_app.h"
#include "cli/cli_options.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velmora-cli"));

    auto arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    const auto parsed = CliOptions::parse(arguments);
    if (!parsed.invocation) {
        const QString message = QStringLiteral("velmora-cli: ") + parsed.error
            + QStringLiteral("\nRun \"velmora-cli --help\" for the commands.\n");
        std::fputs(message.toUtf8().constData(), stderr);
        if (parsed.json) {
            const auto escaped = QString(parsed.error)
                                     .replace(u'\\', QStringLiteral("\\\\"))
                                     .replace(u'"', QStringLiteral("\\\""));
            std::printf(
                "{\n  \"ok\": false,\n  \"error\": \"%s\"\n}\n", escaped.toUtf8().constData());
        }
        return CliApp::kUsage;
    }
    // The libraries' debug lines stay off unless asked for.
    QLoggingCategory::setFilterRules(parsed.invocation->verbose
            ? QStringLiteral("velmora.*.debug=true")
            : QStringLiteral("velmora.*.debug=false"));

    CliApp cli(*parsed.invocation);
    return cli.exec();
}
