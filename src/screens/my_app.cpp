#include "my_app.h"

#include "announcements_screen.h"
#include "app_icon.h"
#include "connection_notices.h"
#include "focus_ring.h"
#include "forgot_password_screen.h"
#include "login_screen.h"
#include "order_details_screen.h"
#include "order_list_screen.h"
#include "payment_status_screen.h"
#include "plan_screen.h"
#include "platform/autostart.h"
#include "platform/memory_tuning.h"
#include "platform/single_instance.h"
#include "providers/app_context.h"
#include "providers/app_provider.h"
#include "redeem_screen.h"
#include "register_screen.h"
#include "services/exit_cleanup_host.h"
#include "settings_screen.h"
#include "splash_screen.h"
#include "theme/app_theme.h"
#include "theme/local_font_config.h"
#include "tray_icon.h"
#include "ui/cross_fade.h"
#include "ui/curves.h"
#include "ui/first_frame.h"
#include "ui/navigator.h"
#include "ui/page.h"
#include "utils/guard.h"
#include "utils/log_categories.h"
#include "utils/preferences_store.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleHints>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>
#include <optional>

namespace {

// The platform's palette before the first theme replaced it: what Qt 6.4 knows of the
// desktop's scheme. Kept on the application object, which the palette belongs to.
constexpr char kPlatformPaletteDark[] = "velmoraPlatformPaletteDark";

void rememberPlatformPalette()
{
    if (!qApp->property(kPlatformPaletteDark).isValid()) {
        const QPalette palette = QGuiApplication::palette();
        qApp->setProperty(kPlatformPaletteDark,
            palette.color(QPalette::Window).lightness()
                < palette.color(QPalette::WindowText).lightness());
    }
}

// The shop opens payment pages with the dashboard's launcher.
ShopOptions shopOptions(const DashboardScreen::Options &dashboard)
{
    ShopOptions shop;
    shop.launcher = paymentLauncherFrom(dashboard.urlLauncher);
    return shop;
}

} // namespace

MyApp::MyApp(AppProvider &provider, Options options, QWidget *parent)
    : QWidget(parent)
    , m_provider(provider)
    , m_options(std::move(options))
    , m_navigator(new Navigator(this))
    , m_focusRing(new FocusRing(this))
{
    rememberPlatformPalette();
    setObjectName(QStringLiteral("myApp"));
    setWindowTitle(QStringLiteral("VelmoraVPN"));
    setWindowIcon(AppIcon::icon());
    setMinimumSize(kMinimumSize);
    _restoreGeometry();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_navigator);
    // A screen that opens gets the keyboard once it is in place.
    connect(m_navigator, &Navigator::routeChanged, this,
        [this] { QTimer::singleShot(0, this, &MyApp::focusFirstField); });

    m_navigator->setBuilder(QStringLiteral("/splash"),
        [this](const QVariant &) { return new SplashScreen(m_provider); });
    m_navigator->setBuilder(
        QStringLiteral("/login"), [this](const QVariant &) { return new LoginScreen(m_provider); });
    m_navigator->setBuilder(QStringLiteral("/dashboard"),
        [this](const QVariant &) { return new DashboardScreen(m_provider, m_options.dashboard); });
    // Shop
    m_navigator->setBuilder(QStringLiteral("/plans"), [this](const QVariant &) {
        return new PlanScreen(m_provider, shopOptions(m_options.dashboard));
    });
    m_navigator->setBuilder(QStringLiteral("/payment_status"), [this](const QVariant &argument) {
        return new PaymentStatusScreen(m_provider, argument, shopOptions(m_options.dashboard));
    });
    m_navigator->setBuilder(QStringLiteral("/orders"), [this](const QVariant &) {
        return new OrderListScreen(m_provider, shopOptions(m_options.dashboard));
    });
    m_navigator->setBuilder(QStringLiteral("/order_details"), [this](const QVariant &argument) {
        return new OrderDetailsScreen(m_provider, argument, shopOptions(m_options.dashboard));
    });
    m_navigator->setBuilder(QStringLiteral("/redeem"),
        [this](const QVariant &) { return new RedeemScreen(m_provider); });
    // Registration, password reset, settings and announcements
    m_navigator->setBuilder(QStringLiteral("/register"),
        [this](const QVariant &) { return new RegisterScreen(m_provider); });
    m_navigator->setBuilder(QStringLiteral("/forgot"), [this](const QVariant &argument) {
        return new ForgotPasswordScreen(m_provider, argument);
    });
    m_navigator->setBuilder(QStringLiteral("/settings"), [this](const QVariant &) {
        // The window opens addresses one way: the dashboard's launcher serves settings too.
        SettingsScreen::Options settings = m_options.settings;
        settings.urlLauncher = m_options.dashboard.urlLauncher;
        if (settings.websiteUrl.isEmpty())
            settings.websiteUrl = m_options.dashboard.websiteUrl;
        return new SettingsScreen(m_provider, settings);
    });
    m_navigator->setBuilder(QStringLiteral("/announcements"),
        [this](const QVariant &) { return new AnnouncementsScreen(m_provider); });

    m_releaseMemory.setSingleShot(true);
    m_releaseMemory.setInterval(kReleaseMemoryAfter);
    connect(&m_releaseMemory, &QTimer::timeout, this, [] { MemoryTuning::releaseFreedMemory(); });

    // Built at once from the state object's defaults, rebuilt as its initialisation notifies.
    _applyEnvironment(false);
    connect(&m_provider, &AppProvider::changed, this, &MyApp::_onProviderChanged);
    m_navigator->push(QStringLiteral("/splash"));
    if (m_options.firstFrameFirst) {
        // The toolkit's theme is the costly part of building the window (the style sheet
        // polishes every widget it reaches), and the first frame shows nothing it styles.
        afterFirstFrame(this, [this] { _finishStart(); });
        QTimer::singleShot(m_options.firstFrameWait, this, &MyApp::_finishStart);
    } else {
        _finishStart();
    }

#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    connect(QGuiApplication::styleHints(), &QStyleHints::colorSchemeChanged, this,
        [this] { _applyEnvironment(true); });
#endif
}

MyApp::~MyApp() = default;

void MyApp::_restoreGeometry()
{
    const auto stored = m_options.geometryStore
        ? m_options.geometryStore->getString(QString::fromLatin1(kGeometryKey))
        : std::nullopt;
    // Qt puts a window whose screen is gone, or that lies off every screen, back on one.
    if (stored && restoreGeometry(QByteArray::fromBase64(stored->toLatin1())))
        return;
    resize(kDefaultSize);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), kDefaultSize);
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void MyApp::_saveGeometry()
{
    if (m_options.geometryStore)
        m_options.geometryStore->setValue(
            QString::fromLatin1(kGeometryKey), QString::fromLatin1(saveGeometry().toBase64()));
}

void MyApp::bringToFront()
{
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void MyApp::focusFirstField()
{
    QWidget *page = m_navigator->currentPage();
    if (!page)
        return;
    // Screens without a field keep the focus where they put it (the dashboard's own button).
    for (QWidget *widget = page->nextInFocusChain(); widget && widget != page;
         widget = widget->nextInFocusChain()) {
        if (page->isAncestorOf(widget) && widget->isEnabled() && widget->isVisibleTo(page)
            && (widget->focusPolicy() & Qt::TabFocus) && qobject_cast<QLineEdit *>(widget)) {
            widget->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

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
    return qApp->property(kPlatformPaletteDark).toBool();
}

void MyApp::applyTheme(const Theme &theme)
{
    if (QApplication::style()->name().compare(u"fusion", Qt::CaseInsensitive) != 0)
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(theme.palette);
    QApplication::setFont(theme.font);
    qApp->setStyleSheet(theme.styleSheet);
}

void MyApp::_onProviderChanged()
{
    _applyEnvironment(true);
    // A new node list leaves the freed texts of its reading behind (the body, its lines, the
    // cache's text); they go back to the system once the load and its cache write are over.
    const auto *nodes = m_provider.nodes().constData();
    if (nodes != m_nodesSeen) {
        m_nodesSeen = nodes;
        m_releaseMemory.start();
    }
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
        if (animate && m_toolkitThemed && m_theme && m_theme->brightness != theme.brightness
            && isVisible())
            before = grab();
        if (m_toolkitThemed)
            applyTheme(theme);
        m_theme = &theme;
        m_focusRing->setColor(theme.colors.inputFocusedBorder);
        if (!before.isNull())
            crossFade(this, before, kThemeAnimationDuration, Curves::easeInOut());
    }
    if (language != m_languageCode || m_languageCode.isEmpty()) {
        m_languageCode = language;
        m_locale = _getLocaleFromLanguageCode(language);
        QLocale::setDefault(m_locale);
        setLocale(m_locale);
        if (m_toolkitThemed)
            _loadToolkitTranslation();
    }
    m_navigator->setEnvironment(m_locale, theme);
    m_navigator->refreshAll();
}

void MyApp::_finishStart()
{
    if (m_toolkitThemed)
        return;
    m_toolkitThemed = true;
    applyTheme(*m_theme);
    _loadToolkitTranslation();
    m_provider.initialize();
}

void MyApp::_loadToolkitTranslation()
{
    // The toolkit's own texts (context menus, standard buttons) follow the language too.
    QCoreApplication::removeTranslator(&m_qtTranslator);
    if (m_qtTranslator.load(m_locale, QStringLiteral("qtbase"), QStringLiteral("_"),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&m_qtTranslator);
}

void MyApp::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
    if (event->type() == QEvent::ThemeChange && m_provider.themeMode() == ThemeMode::system) {
        qApp->setProperty(kPlatformPaletteDark, QVariant());
        _applyEnvironment(true);
    }
#endif
}

void MyApp::closeEvent(QCloseEvent *event)
{
    if (!m_closing)
        _saveGeometry();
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
    const Guard guard(this);
    const bool ok = co_await m_options.exitHost->cleanup();
    if (!guard)
        co_return;
    qCDebug(lcApp).noquote() << QStringLiteral("clean-up before the window closed ended: ") << ok;
    m_cleanedUp = true;
    m_closing = false;
    close();
    if (m_options.quitOnClose == QuitOnClose::Yes)
        QCoreApplication::quit();
}

namespace {

// The settings switch's hook: the XDG entry is written at once; the Run value of Windows goes
// through `reg`, whose outcome arrives later and only reaches the log when it failed.
QCoro::Task<void> applyStartOnBoot(
    Autostart *autostart, bool on, std::shared_ptr<std::optional<bool>> outcome)
{
    const bool ok = co_await autostart->setEnabled(on);
    *outcome = ok;
    if (!ok)
        qCDebug(lcApp).noquote() << QStringLiteral("could not set start on boot");
}

} // namespace

std::function<bool(bool)> startOnBootHook(Autostart *autostart)
{
    return [autostart](bool on) {
        auto outcome = std::make_shared<std::optional<bool>>();
        applyStartOnBoot(autostart, on, outcome);
        return outcome->value_or(true);
    };
}

namespace {

// The desktop around the window: the tray with its notices, and the answer to later starts.
void integrateDesktop(AppContext &context, MyApp &window, SingleInstance *instance)
{
    AppProvider &provider = context.provider();
    if (instance) {
        QObject::connect(
            instance, &SingleInstance::activationRequested, &window, &MyApp::bringToFront);
        instance->setConnectedQuery([&provider] { return provider.isVpnConnected(); });
    }
    if (!TrayIcon::isAvailable())
        return;
    QPointer<MyApp> target = &window;
    TrayIcon::Actions actions;
    actions.showWindow = [target] {
        if (target)
            target->bringToFront();
    };
    // Closing the window runs the exit clean-up and then quits.
    actions.quit = [target] {
        if (target)
            target->close();
    };
    auto *tray = new TrayIcon(provider, std::move(actions), &window);
    tray->show();
    new ConnectionNotices(provider, context.preferences(), *tray, tray);
}

QCoro::Task<void> startMyApp(AppContext &context, std::unique_ptr<MyApp> &window,
    std::function<void(MyApp &)> shown, SingleInstance *instance, Autostart *autostart)
{
    // The clean-up handler exists before the window can be closed.
    co_await context.registerCleanupChannel();
    MyApp::Options options;
    options.exitHost = &context.exitHost();
    options.dashboard.websiteUrl = context.settings().websiteUrl;
    options.geometryStore = &context.preferences();
    options.settings.websiteUrl = context.settings().websiteUrl;
    options.settings.applyStartOnBoot = startOnBootHook(autostart);
    options.firstFrameFirst = true;
    window = std::make_unique<MyApp>(context.provider(), std::move(options));
    integrateDesktop(context, *window, instance);
    window->show();
    afterFirstFrame(window.get(), [] { LocalFontConfig::registerFonts(); });
    if (shown)
        shown(*window);
}

} // namespace

int runMyApp(
    AppContext &context, const std::function<void(MyApp &)> &shown, SingleInstance *instance)
{
    // The context outlives the window, and with it the settings screen's hook.
    std::unique_ptr<MyApp> window;
    startMyApp(context, window, shown, instance, &context.autostart());
    int code = QApplication::exec();
    // Quitting by another path than the window: clean up before the process ends.
    if (!context.exitHost().cleanedUp()) {
        context.exitHost().cleanupAndQuit(code);
        code = QApplication::exec();
    }
    window.reset();
    return code;
}
