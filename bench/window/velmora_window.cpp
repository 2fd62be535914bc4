// The window started exactly as the application's entry point starts it, with the probe.

#include "first_frame_probe.h"
#include "providers/app_context.h"
#include "screens/my_app.h"
#include "services/exit_cleanup_host.h"
#include "theme/local_font_config.h"

#include <QApplication>

#include <memory>

namespace {

QCoro::Task<void> startWindow(AppContext &context, std::unique_ptr<MyApp> &window)
{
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
    LocalFontConfig::registerFonts();
    AppContext context(AppContext::Options{});
    std::unique_ptr<MyApp> window;
    FirstFrameProbe probe(1500, [&] { window->close(); });
    startWindow(context, window);
    int code = QApplication::exec();
    if (!context.exitHost().cleanedUp()) {
        context.exitHost().cleanupAndQuit(code);
        code = QApplication::exec();
    }
    window.reset();
    return code;
}
