// The window started exactly as the application's entry point starts it, with the probe.

#include "first_frame_probe.h"
#include "providers/app_context.h"
#include "screens/my_app.h"
#include "theme/local_font_config.h"

#include <QApplication>
#include <QPointer>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    LocalFontConfig::registerFonts();
    AppContext context(AppContext::Options{});
    QPointer<MyApp> window;
    FirstFrameProbe probe(1500, [&] {
        if (window)
            window->close();
    });
    return runMyApp(context, [&](MyApp &shown) { window = &shown; });
}
