// Entry point of the window: toolkit, composition root, then MyApp (clean-up channel first).

#include "providers/app_context.h"
#include "screens/my_app.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VelmoraVPN"));

    AppContext::Options options;
    if (const QString problem = options.settings.validate(); !problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(problem));
        return 1;
    }
    AppContext context(std::move(options));
    return runMyApp(context);
}
