// Entry point of the window: toolkit, fonts, composition root, clean-up channel, then MyApp.

#include "providers/app_context.h"
#include "screens/my_app.h"
#include "services/exit_cleanup_host.h"
#include "theme/local_font_config.h"

#include <QApplication>

#include <cstdio>
#include <memory>

namespace {

QCoro::Task<void> startWindow(AppContext &context, std::unique_ptr<MyApp> &window)
{
    // The clean-up handler exists before the window can be closed.
    co_await context.registerCleanupChannel();
    MyApp::Options options;
    options.exitHost = &context.exitHost();
    window = std::make_unique<MyApp>(context.provider(), std::move(options));
    window->show();
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VelmoraVPN"));
    LocalFontConfig::registerFonts();

    AppContext::Options options;
    if (const QString problem = options.settings.validate(); !problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(problem));
        return 1;
    }
    AppContext context(std::move(options));
    std::unique_ptr<MyApp> window;
    startWindow(context, window);

    int code = QApplication::exec();
    // Quitting by another path than the window: clean up before the process ends.
    if (!context.exitHost().cleanedUp()) {
        context.exitHost().cleanupAndQuit(code);
        code = QApplication::exec();
    }
    window.reset();
    return code;
}
