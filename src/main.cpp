// Entry point of the window: toolkit, one window per user, composition root, then MyApp
// (clean-up channel first).

#include "config/build_info.h"
#include "platform/memory_tuning.h"
#include "platform/single_instance.h"
#include "platform/terminal.h"
#include "providers/app_context.h"
#include "screens/app_icon.h"
#include "screens/my_app.h"

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <cstring>

int main(int argc, char *argv[])
{
    // Answered before the toolkit starts: no window, and no display needed.
    const auto isVersion = [](const char *argument) { return !std::strcmp(argument, "--version"); };
    if (std::any_of(argv + 1, argv + argc, isVersion)) {
        Terminal::attachParentConsole();
        Terminal::write(stdout, BuildInfo::versionText(QStringLiteral("velmora")));
        return 0;
    }
    MemoryTuning::shareOneHeap();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VelmoraVPN"));
    QApplication::setDesktopFileName(QStringLiteral("velmora"));
    QApplication::setWindowIcon(AppIcon::icon());

    // A window already runs for this user: bring it to the front and leave it the connection.
    SingleInstance instance;
    if (instance.claim() == SingleInstance::Role::Secondary)
        return 0;

    AppContext::Options options;
    if (const QString problem = options.settings.validate(); !problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(problem));
        return 1;
    }
    AppContext context(std::move(options));
    return runMyApp(context, {}, &instance);
}
