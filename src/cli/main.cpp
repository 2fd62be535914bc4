// velmora-cli: the command-line front end over the same state object, panel client and engine as
// the window.

#include "cli/cli_app.h"
#include "cli/cli_options.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLoggingCategory>

#include <cstdio>
#include <exception>
#include <optional>

namespace {

QCoro::Task<void> runAndQuit(CliApp &cli, std::optional<int> &result)
{
    try {
        result = co_await cli.run();
    } catch (const std::exception &error) {
        // Nothing below throws by design; should something, end instead of waiting forever.
        std::fprintf(stderr, "velmora-cli: internal error: %s\n", error.what());
        result = CliApp::kFailed;
    }
    QCoreApplication::exit(*result);
}

} // namespace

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
        return 2;
    }
    // The libraries' debug lines stay off unless asked for.
    QLoggingCategory::setFilterRules(parsed.invocation->verbose
            ? QStringLiteral("velmora.*.debug=true")
            : QStringLiteral("velmora.*.debug=false"));

    CliApp cli(*parsed.invocation);
    std::optional<int> result;
    runAndQuit(cli, result);
    const int loopCode = result ? *result : QCoreApplication::exec();
    // Bounded: the clean-up has finished by now; a core still starting may need stopping.
    const QDeadlineTimer deadline(15000);
    while (!result && cli.finishesAfterTermination() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return cli.exitStatus(loopCode, result);
}
