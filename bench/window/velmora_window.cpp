// The window started exactly as the application's entry point starts it, with the probe.

#include "first_frame_probe.h"
#include "platform/memory_tuning.h"
#include "providers/app_context.h"
#include "screens/my_app.h"

#include <QPointer>

int main(int argc, char *argv[])
{
    MemoryTuning::shareOneHeap(); // as the window's main does
    ProbedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VelmoraVPN"));
    AppContext context(AppContext::Options{});
    QPointer<MyApp> window;
    app.whenIdle(1500, [&] {
        if (window)
            window->close();
    });
    return runMyApp(context, [&](MyApp &shown) { window = &shown; });
}
