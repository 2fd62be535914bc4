// Entry point of the window: toolkit, fonts, composition root, clean-up channel, then MyApp.

#include "providers/app_context.h"
#include "screens/my_app.h"
#include "theme/local_font_config.h"

#include <QApplication>

#include <cstdio>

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
    return runMyApp(context);
}
