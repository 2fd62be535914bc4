// Renders the splash and sign-in screens offscreen to PNG files: light and dark, in each of the
// five languages, named "<screen>-<language>-<light|dark>.png".

#include "providers/app_context.h"
#include "providers/app_provider.h"
#include "screens/login_screen.h"
#include "screens/my_app.h"
#include "screens/splash_screen.h"
#include "theme/app_theme.h"
#include "theme/local_font_config.h"
#include "ui/navigator.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

namespace {

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir scratch;
    // The engine and the store write into a scratch folder, never into the user's.
    qputenv("APPDATA", scratch.path().toUtf8());
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: velmora-screenshots OUTDIR\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(out.path())) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    LocalFontConfig::registerFonts();

    AppContext::Options options;
    options.settings.panelHost = QStringLiteral("http://127.0.0.1:9");
    options.preferencesPath = scratch.filePath(QStringLiteral("prefs.ini"));
    AppContext context(std::move(options));
    AppProvider &provider = context.provider();

    int written = 0;
    for (const QString &language : {QStringLiteral("zh"), QStringLiteral("en"),
             QStringLiteral("th"), QStringLiteral("lo"), QStringLiteral("vi")}) {
        provider.setLanguage(language);
        for (const bool dark : {false, true}) {
            const Theme &theme = dark ? AppTheme::dark(language) : AppTheme::light(language);
            MyApp::applyTheme(theme);
            for (const QString &route : {QStringLiteral("/splash"), QStringLiteral("/login")}) {
                QWidget window;
                auto *layout = new QVBoxLayout(&window);
                layout->setContentsMargins(0, 0, 0, 0);
                auto *nav = new Navigator;
                layout->addWidget(nav);
                nav->setEnvironment(MyApp::_getLocaleFromLanguageCode(language), theme);
                nav->setBuilder(QStringLiteral("/splash"),
                    [&provider](const QVariant &) { return new SplashScreen(provider); });
                nav->setBuilder(QStringLiteral("/login"),
                    [&provider](const QVariant &) { return new LoginScreen(provider); });
                nav->push(route);
                window.resize(460, 820);
                window.show();
                settle(50);
                if (auto *splash = qobject_cast<SplashScreen *>(nav->currentPage()))
                    splash->finishAnimations();
                settle(50);
                const QString name = route.mid(1) + u'-' + language + u'-'
                    + (dark ? QStringLiteral("dark") : QStringLiteral("light"))
                    + QStringLiteral(".png");
                if (!window.grab().save(out.filePath(name))) {
                    std::fprintf(stderr, "cannot write %s\n", qUtf8Printable(name));
                    return 1;
                }
                ++written;
            }
        }
    }
    std::printf("%d pictures in %s\n", written, qUtf8Printable(out.path()));
    return 0;
}
