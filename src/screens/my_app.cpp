#include "my_app.h"

#include "login_screen.h"
#include "providers/app_context.h"
#include "providers/app_provider.h"
#include "services/exit_cleanup_host.h"
#include "splash_screen.h"
#include "theme/app_theme.h"
#include "theme/local_font_config.h"
#include "ui/cross_fade.h"
#include "ui/curves.h"
#include "ui/first_frame.h"
#include "ui/navigator.h"
#include "utils/log_categories.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLibraryInfo>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleHints>
#include <QVBoxLayout>

#include <memory>
#include <optional>

namespace {

constexpr QSize kDefaultSize(460, 820);
constexpr QSize kMinimumSize(360, 560);

// The platform's palette before the first theme replaced it: what Qt 6.4 knows of the
// desktop's scheme.
std::optional<bool> s_platformPaletteDark;

void rememberPlatformPalette()
{
    if (!s_platformPaletteDark) {
        const QPalette palette = QGuiApplication::palette();
        s_platformPaletteDark = palette.color(QPalette::Window).lightness()
            < palette.color(QPalette::WindowText).lightness();
    }
}

} // namespace

MyApp::MyApp(AppProvider &provider, Options options, QWidget *parent)
    : QWidget(parent)
    , m_provider(provider)
    , m_options(std::move(options))
    , m_navigator(new Navigator(this))
{
    rememberPlatformPalette();
    setObjectName(QStringLiteral("myApp"));
    setWindowTitle(QStringLiteral("VelmoraVPN"));
    resize(kDefaultSize);
    setMinimumSize(kMinimumSize);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_navigator);

    m_navigator->setBuilder(QStringLiteral("/splash"),
        [this](const QVariant &) { return new SplashScreen(m_provider); });
    m_navigator->setBuilder(
        QStringLiteral("/login"), [this](const QVariant &) { return new LoginScreen(m_provider); });
    m_navigator->setBuilder(QStringLiteral("/dashboard"),
        [this](const QVariant &) { return new DashboardScreen(m_provider, m_options.dashboard); });

    // Built at once from the state object's defaults, rebuilt as its initialisation notifies.
    _applyEnvironment(false);
    connect(&m_provider, &AppProvider::changed, this, &MyApp::_onProviderChanged);
    m_navigator->push(QStringLiteral("/splash"));
    m_provider.initialize();

#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    connect(QGuiApplication::styleHints(), &QStyleHints::colorSchemeChanged, this,
        [this] { _applyEnvironment(true); });
#endif
}

MyApp::~MyApp() = default;

QLocale MyApp::_getLocaleFromLanguageCode(const QString &code)
{
    if (code == u"zh")
        return QLocale(QLocale::Chinese, QLocale::China);
    if (code == u"en")
        return QLocale(QLocale::English, QLocale::UnitedStates);
    if (code == u"th")
        return QLocale(QLocale::Thai, QLocale::AnyTerritory);
    if (code == u"lo")
        return QLocale(QLocale::Lao, QLocale::AnyTerritory);
    if (code == u"vi")
        return QLocale(QLocale::Vietnamese, QLocale::AnyTerritory);
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

bool MyApp::platformPrefersDark()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    const auto scheme = QGuiApplication::styleHints()->colorScheme();
    if (scheme != Qt::ColorScheme::Unknown)
        return scheme == Qt::ColorScheme::Dark;
#endif
    rememberPlatformPalette();
    return *s_platformPaletteDark;
}

void MyApp::applyTheme(const Theme &theme)
{
    static bool styled = false;
    if (!styled) {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        styled = true;
    }
    QApplication::setPalette(theme.palette);
    QApplication::setFont(theme.font);
    qApp->setStyleSheet(theme.styleSheet);
}

void MyApp::_onProviderChanged()
{
    _applyEnvironment(true);
}

void MyApp::_applyEnvironment(bool animate)
{
    const QString language = m_provider.language();
    const ThemeMode mode = m_provider.themeMode();
    const bool dark = mode == ThemeMode::dark
        || (mode == ThemeMode::system
            && (m_options.systemPrefersDark ? m_options.systemPrefersDark()
                                            : platformPrefersDark()));
    const Theme &theme = dark ? AppTheme::dark(language) : AppTheme::light(language);

    // Repolishing is the costly part: it happens only when the theme object itself changes.
    if (&theme != m_theme) {
        // Colours blend over the transition; a font family (a language change) switches at once.
        QPixmap before;
        if (animate && m_theme && m_theme->brightness != theme.brightness && isVisible())
            before = grab();
        applyTheme(theme);
        m_theme = &theme;
        if (!before.isNull())
            crossFade(this, before, kThemeAnimationDuration, Curves::easeInOut());
    }
    if (language != m_languageCode || m_languageCode.isEmpty()) {
        m_languageCode = language;
        m_locale = _getLocaleFromLanguageCode(language);
        QLocale::setDefault(m_locale);
        setLocale(m_locale);
        // The toolkit's own texts (context menus, standard buttons) follow the language too.
        QCoreApplication::removeTranslator(&m_qtTranslator);
        if (m_qtTranslator.load(m_locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QCoreApplication::installTranslator(&m_qtTranslator);
    }
    m_navigator->setEnvironment(m_locale, theme);
    m_navigator->refreshAll();
}

void MyApp::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
    if (event->type() == QEvent::ThemeChange && m_provider.themeMode() == ThemeMode::system) {
        s_platformPaletteDark.reset();
        _applyEnvironment(true);
    }
#endif
}

void MyApp::closeEvent(QCloseEvent *event)
{
    if (!m_options.exitHost || m_cleanedUp) {
        event->accept();
        return;
    }
    // The window stays until the clean-up has replied; then it closes for real.
    event->ignore();
    if (!m_closing) {
        m_closing = true;
        _closeAfterCleanup();
    }
}

QCoro::Task<void> MyApp::_closeAfterCleanup()
{
    QPointer guard{this};
    const bool ok = co_await m_options.exitHost->cleanup();
    if (!guard)
        co_return;
    qCDebug(lcApp).noquote() << QStringLiteral("窗口关闭前的清理结束: ") << ok;
    m_cleanedUp = true;
    m_closing = false;
    close();
    if (m_options.quitOnClose == QuitOnClose::Yes)
        QCoreApplication::quit();
}

namespace {

QCoro::Task<void> startMyApp(
    AppContext &context, std::unique_ptr<MyApp> &window, std::function<void(MyApp &)> shown)
{
    // The clean-up handler exists before the window can be closed.
    co_await context.registerCleanupChannel();
    MyApp::Options options;
    options.exitHost = &context.exitHost();
    options.dashboard.websiteUrl = context.settings().websiteUrl;
    window = std::make_unique<MyApp>(context.provider(), std::move(options));
    window->show();
    afterFirstFrame(window.get(), [] { LocalFontConfig::registerFonts(); });
    if (shown)
        shown(*window);
}

} // namespace

int runMyApp(AppContext &context, const std::function<void(MyApp &)> &shown)
{
    std::unique_ptr<MyApp> window;
    startMyApp(context, window, shown);
    int code = QApplication::exec();
    // Quitting by another path than the window: clean up before the process ends.
    if (!context.exitHost().cleanedUp()) {
        context.exitHost().cleanupAndQuit(code);
        code = QApplication::exec();
    }
    window.reset();
    return code;
}
