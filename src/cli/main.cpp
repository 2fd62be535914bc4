// velmora-cli: the command-line front end over the same state object, panel client and engine as
// the window.

#include "cli/cli_app.h"
#include "cli/cli_options.h"
#include "platform/memory_tuning.h"
#include "platform/terminal.h"

#include <QCoreApplication>
#include <QLoggingCategory>

namespace {

// The libraries' debug lines (--verbose) go out the way everything else does: a console shows
// their Chinese, where Qt's own writer would pass them through the local 8-bit code page.
void writeLogLine(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    Terminal::write(stderr, qFormatLogMessage(type, context, message) + u'\n');
}

} // namespace

int main(int argc, char *argv[])
{
    // A command runs for a moment and ends: freed memory is worth more kept than given back.
    MemoryTuning::keepFreedMemory();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velmora-cli"));
    qInstallMessageHandler(writeLogLine);

    auto arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    const auto parsed = CliOptions::parse(arguments);
    if (!parsed.invocation) {
        Terminal::write(stderr,
            QStringLiteral("velmora-cli: ") + parsed.error
                + QStringLiteral("\nRun \"velmora-cli --help\" for the commands.\n"));
        if (parsed.json) {
            const auto escaped = QString(parsed.error)
                                     .replace(u'\\', QStringLiteral("\\\\"))
                                     .replace(u'"', QStringLiteral("\\\""));
            Terminal::write(stdout,
                QStringLiteral("{\n  \"ok\": false,\n  \"error\": \"") + escaped
                    + QStringLiteral("\"\n}\n"));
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
