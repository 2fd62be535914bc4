// The whole window on the real composition root against the test panel: start-up through the
// splash, a stored sign-in, language and theme changes, and the clean-up before closing.

#include "l10n/app_localizations.h"
#include "platform/autostart.h"
#include "providers/app_context.h"
#include "screens/app_icon.h"
#include "screens/login_screen.h"
#include "screens/my_app.h"
#include "screens/splash_screen.h"
#include "services/exit_cleanup_host.h"
#include "theme/app_theme.h"
#include "theme/local_font_config.h"
#include "ui/navigator.h"
#include "ui_fixture.h"
#include "utils/preferences_store.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QResource>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <memory>

// Each test builds its own AppContext and, where it needs a window, a MyApp on top of it. The
// context is declared first, so it is destroyed last and outlives the window that refers to its
// provider. What has to survive from one context to the next goes through prefs.ini in the
// temporary folder.
class TestMyApp : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TestPanel> m_panel;

    // Two contexts built in the same test share the panel and the preferences file, so the second
    // finds what the first one stored. init() must have run, since both members are dereferenced
    // here.
    AppContext::Options options() const
    {
        AppContext::Options options;
        options.settings.panelHost = m_panel->panelHost();
        options.preferencesPath = m_dir->filePath("prefs.ini");
        return options;
    }

    // Several tests close a window and then go on, hence QuitOnClose::No. The fixed answer for the
    // system's dark preference keeps the results independent of the desktop the tests run on.
    static MyApp::Options windowOptions(bool systemDark = false)
    {
        MyApp::Options options;
        options.quitOnClose = MyApp::QuitOnClose::No;
        options.systemPrefersDark = [systemDark] { return systemDark; };
        return options;
    }

    // Finds a widget by object name and returns what it shows: the text of a label or button
    // (check boxes included), or the placeholder of a line edit. An absent widget or one of
    // another kind gives a marker with its name, so the comparison fails with a readable message
    // instead of dereferencing null.
    static QString text(MyApp &app, const char *name)
    {
        const auto *widget = app.findChild<QWidget *>(QString::fromLatin1(name));
        if (const auto *label = qobject_cast<const QLabel *>(widget))
            return label->text();
        if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
            return button->text();
        if (const auto *field = qobject_cast<const QLineEdit *>(widget))
            return field->placeholderText();
        return QStringLiteral("<missing %1>").arg(QString::fromLatin1(name));
    }

private Q_SLOTS:
    // Registered once for the whole run and before any window exists, because the themes under
    // test name these font families.
    void initTestCase() { LocalFontConfig::registerFonts(); }

    // Qt Test runs this before each row of a data-driven test too, so rows do not see one
    // another's stored preferences or panel faults. A QVERIFY that fails here keeps the test
    // function from running.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        // Comes before the panel and any context are created, so that they already run in the
        // isolated environment.
        isolateEnvironment(*m_dir);
        m_panel = std::make_unique<TestPanel>();
        QVERIFY(m_panel->loadDemoSeed());
        QVERIFY(m_panel->listen());
    }

    void cleanup()
    {
        // The panel goes while the folder still exists, the reverse of the order in init().
        m_panel.reset();
        m_dir.reset();
    }

    void emptyStoreLandsOnLoginInEnglishAfterTheSplash()
    {
        AppContext context(options());
        MyApp app(context.provider(), windowOptions());
        // The first frames use the state object's defaults: Chinese.
        QCOMPARE(app.windowTitle(), QString("VelmoraVPN"));
        QCOMPARE(app.navigator().routeStack(), QStringList({"/splash"}));
        QCOMPARE(app.currentLocale(), QLocale(QLocale::Chinese, QLocale::China));
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));

        QElapsedTimer sinceDecision;
        // Left invalid until the first notification that reports the unauthenticated state. The
        // isValid() check keeps later notifications from restarting the measurement.
        connect(&context.provider(), &AppProvider::changed, this, [&] {
            if (context.provider().authState() == AuthState::unauthenticated
                && !sinceDecision.isValid())
                sinceDecision.start();
        });
        // A QPointer, because the navigator may delete the splash once it is replaced. If it were
        // gone before routeChanged arrived, the value would stay at -1 and the comparison below
        // would fail rather than read freed memory.
        QPointer<SplashScreen> splash = qobject_cast<SplashScreen *>(app.navigator().currentPage());
        qreal fadeWhenReplaced = -1.0;
        connect(&app.navigator(), &Navigator::routeChanged, this, [&] {
            if (splash)
                fadeWhenReplaced = splash->fadeValue();
        });
        QTRY_COMPARE_WITH_TIMEOUT(app.navigator().routeStack(), QStringList({"/login"}), 10000);
        // 500 ms of settling, then the fade runs back to 0 from where the fade-in had got to (at
        // least the settling into its run). Timers may fire up to 5% early, hence the slack.
        QVERIFY2(
            sinceDecision.elapsed() >= 900, qPrintable(QString::number(sinceDecision.elapsed())));
        // The route may change only once the fade-out has run to its end; a value between 0 and 1
        // would mean that the splash was cut off midway.
        QCOMPARE(fadeWhenReplaced, 0.0);
        QCOMPARE(app.currentLocale(), QLocale(QLocale::English, QLocale::UnitedStates));
        const AppLocalizations english(QStringLiteral("en"));
        QCOMPARE(text(app, "loginTitle"), english.t("title_login"));
        QCOMPARE(text(app, "loginButton"), english.t("login"));
        QCOMPARE(app.currentTheme().fontFamily, LocalFontConfig::kFamilyDefault);
    }

    void storedSignInLandsOnTheDashboard()
    {
        {
            // The inner block destroys this context before the next one opens the same prefs.ini.
            // The second context therefore has nothing but the stored sign-in to go by.
            AppContext first(options());
            QVERIFY(QCoro::waitFor(first.provider().login(kDemoEmail, kDemoPassword)));
        }
        AppContext context(options());
        MyApp app(context.provider(), windowOptions());
        app.show();
        QTRY_COMPARE_WITH_TIMEOUT(app.navigator().routeStack(), QStringList({"/dashboard"}), 10000);
        QCOMPARE(context.provider().authState(), AuthState::authenticated);
    }

    void splashWaitsForTheDecisionAndPaintsItsTheme_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QColor>("background");
        QTest::newRow("light") << false << QColor(0xFF, 0xF9, 0xFB);
        QTest::newRow("dark") << true << QColor(0x12, 0x12, 0x12);
    }

    void splashWaitsForTheDecisionAndPaintsItsTheme()
    {
        QFETCH(bool, dark);
        QFETCH(QColor, background);
        // The stored sign-in is checked against a panel that answers late.
        {
            AppContext first(options());
            QVERIFY(QCoro::waitFor(first.provider().login(kDemoEmail, kDemoPassword)));
        }
        // Set only after the first login has completed, so the delay meets the second context's
        // check of the stored sign-in and not the login that prepares it.
        TestPanel::Fault delay;
        delay.kind = TestPanel::Fault::Kind::Delay;
        delay.delayMs = 2500;
        m_panel->setFault("/user/info", delay);
        AppContext context(options());
        MyApp app(context.provider(), windowOptions(dark));
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        auto *splash = qobject_cast<SplashScreen *>(app.navigator().currentPage());
        QVERIFY(splash);
        // Shown whole at once; the logo animation runs from the first frame.
        QCOMPARE(splash->fadeValue(), 1.0);
        QTRY_VERIFY(splash->logoValue() > 0.0);
        // The 4 seconds are only a ceiling. The state is still expected to be authenticating
        // below, so the logo has to finish before the panel's answer, which is held back for 2.5
        // seconds.
        QTRY_COMPARE_WITH_TIMEOUT(splash->logoValue(), 1.0, 4000);
        QCOMPARE(splash->fadeValue(), 1.0);
        QCOMPARE(context.provider().authState(), AuthState::authenticating);
        QCOMPARE(app.navigator().currentRoute(), QString("/splash"));
        // A pixel close to the corner lies clear of the emblem and the text. With the fade at 1.0,
        // checked above, it shows the plain background colour.
        QCOMPARE(splash->grab().toImage().pixelColor(2, 2), background);
        // QColor keeps alpha in 16 bits, so 0.85 reads back as about 0.850004. QCOMPARE compares
        // floats approximately and accepts that, where an exact comparison would not.
        QCOMPARE(splash->subtitleColor().alphaF(), dark ? 0.85f : 0.62f);

        QTRY_COMPARE_WITH_TIMEOUT(app.navigator().routeStack(), QStringList({"/dashboard"}), 10000);
    }

    void splashFirstFrameShowsTheEmblem_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("firstFrameFirst");
        QTest::newRow("light") << false << false;
        QTest::newRow("dark") << true << false;
        // As the entry point builds it: the toolkit has no theme yet for that frame.
        QTest::newRow("light, first frame first") << false << true;
        QTest::newRow("dark, first frame first") << true << true;
    }

    // The window's first frame is the splash with its emblem, not a bare background: a start-up
    // that decides at once (no stored sign-in) used to reach the next screen without anything
    // else ever drawn.
    void splashFirstFrameShowsTheEmblem()
    {
        QFETCH(bool, dark);
        QFETCH(bool, firstFrameFirst);
        // Nothing is stored, so the sign-in decision can come at once. That is the start-up in
        // which the splash has the least time to be seen.
        AppContext context(options());
        MyApp::Options opts = windowOptions(dark);
        opts.firstFrameFirst = firstFrameFirst;
        MyApp app(context.provider(), opts);
        app.show();
        // What the first paint draws: no animation has advanced yet.
        const QImage frame = app.grab().toImage();
        QCOMPARE(
            frame.pixelColor(2, 2), dark ? QColor(0x12, 0x12, 0x12) : QColor(0xFF, 0xF9, 0xFB));
        auto *splash = qobject_cast<SplashScreen *>(app.navigator().currentPage());
        QVERIFY(splash);
        int emblem = 0;
        for (int y = 0; y < frame.height(); ++y) {
            for (int x = 0; x < frame.width(); ++x) {
                const QColor pixel = frame.pixelColor(x, y);
                // The emblem's blue disc (#42A5F5 to #1976D2), far from either background.
                emblem += pixel.blue() > 180 && pixel.blue() - pixel.red() > 60 ? 1 : 0;
            }
        }
        // The disc at its first-frame size covers thousands of pixels.
        QVERIFY2(emblem > 5000, qPrintable(QString::number(emblem)));
        // Showing the first frame must not hold up the rest of the start-up, in either mode.
        QTRY_COMPARE_WITH_TIMEOUT(app.navigator().routeStack(), QStringList({"/login"}), 10000);
    }

    // The entry point's window paints the splash first and only then themes the toolkit and
    // starts the state object; a window that is never painted starts after its wait all the same.
    void firstFrameFirstStartsAfterThePaint_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::newRow("painted") << true;
        QTest::newRow("never painted") << false;
    }

    void firstFrameFirstStartsAfterThePaint()
    {
        QFETCH(bool, shown);
        {
            // The block destroys the store before the context opens the same file, so that the
            // language is already written when it is read.
            IniPreferencesStore store(m_dir->filePath("prefs.ini"));
            store.setValue("language", QStringLiteral("th"));
        }
        // The style sheet belongs to the application and outlasts the windows of earlier tests.
        // Without this reset the isEmpty() check below could fail on a leftover sheet.
        qApp->setStyleSheet(QString());
        AppContext context(options());
        const QString initial = context.provider().language();
        // Guards the test itself: if the default were already Thai, the later wait for "th" would
        // succeed at once and prove nothing.
        QVERIFY(initial != "th");
        MyApp::Options opts = windowOptions();
        opts.firstFrameFirst = true;
        // The two waits keep the two triggers apart. An hour cannot pass during the test, so the
        // painted row can start only through its paint. The 600 ms of the unpainted row leave room
        // for the 100 ms check below before the wait runs out.
        opts.firstFrameWait = shown ? std::chrono::milliseconds(std::chrono::hours(1))
                                    : std::chrono::milliseconds(600);
        MyApp app(context.provider(), opts);
        QCOMPARE(app.navigator().routeStack(), QStringList({"/splash"}));
        // Nothing starts while the window is neither painted nor past its wait.
        QTest::qWait(100);
        // Language, sign-in state and style sheet are all checked, because the start of the state
        // object and the theming of the toolkit are both put off.
        QCOMPARE(context.provider().language(), initial);
        QCOMPARE(context.provider().authState(), AuthState::unknown);
        QVERIFY(qApp->styleSheet().isEmpty());

        if (shown)
            app.show();
        // The language turning to the stored value is the sign that the state object has started
        // and read its preferences. The theme checks after it rely on that.
        QTRY_COMPARE_WITH_TIMEOUT(context.provider().language(), QString("th"), 5000);
        QCOMPARE(qApp->styleSheet(), app.currentTheme().styleSheet);
        QCOMPARE(app.currentTheme().fontFamily, LocalFontConfig::kFamilyThai);
        QCOMPARE(qApp->palette().color(QPalette::Window),
            app.currentTheme().palette.color(QPalette::Window));
        QTRY_COMPARE_WITH_TIMEOUT(
            context.provider().authState(), AuthState::unauthenticated, 10000);
        // Only the shown window is followed as far as the login page; for the other row the test
        // ends with the sign-in decision.
        if (shown) {
            QTRY_COMPARE_WITH_TIMEOUT(app.navigator().routeStack(), QStringList({"/login"}), 10000);
        }
    }

    // The splash reads its emblem from bundled pictures (raw pixels); a painter change without
    // new pictures from tools/app-icons --splash shows up here.
    void bundledSplashEmblemIsThePainters_data()
    {
        QTest::addColumn<int>("scale");
        QTest::newRow("1x") << 1;
        QTest::newRow("2x") << 2;
    }

    void bundledSplashEmblemIsThePainters()
    {
        QFETCH(int, scale);
        // The side in real pixels: the 2x picture has twice the side and four times the bytes of
        // the 1x one.
        const int side = AppIcon::kSplashSide * scale;
        const QByteArray pixels = QResource(AppIcon::splashPicturePath(scale)).uncompressedData();
        // Four bytes per pixel and no padding between rows. This has to be checked before the
        // QImage below is built, because that constructor trusts the given size and would read
        // past the end of a shorter buffer.
        QCOMPARE(pixels.size(), qsizetype(side) * side * 4);
        // The image only refers to the bytes and does not copy them, so pixels has to stay alive
        // and unchanged for as long as bundled is used.
        const QImage bundled(reinterpret_cast<const uchar *>(pixels.constData()), side, side,
            side * 4, QImage::Format_ARGB32_Premultiplied);
        const QImage drawn = AppIcon::image(side);
        QCOMPARE(AppIcon::rawPixels(drawn).size(), pixels.size());
        // What the splash draws is the bundled picture itself.
        const QImage shown = AppIcon::splashImage(scale);
        QCOMPARE(shown.devicePixelRatio(), qreal(scale));
        // QCOMPARE on images also compares format and device pixel ratio, not just the pixels. The
        // copy therefore gets the ratio, and the shown image is converted to the same format.
        QImage expected = bundled.copy();
        expected.setDevicePixelRatio(scale);
        QCOMPARE(shown.convertToFormat(QImage::Format_ARGB32_Premultiplied), expected);
        int differing = 0;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                const QColor a = bundled.pixelColor(x, y);
                const QColor b = drawn.pixelColor(x, y);
                // Each channel may differ by up to 3, which leaves room for small rounding
                // differences when the painter runs elsewhere. Red 66 against 69 passes, while 66
                // against 70 marks the pixel as differing.
                if (qAbs(a.red() - b.red()) > 3 || qAbs(a.green() - b.green()) > 3
                    || qAbs(a.blue() - b.blue()) > 3 || qAbs(a.alpha() - b.alpha()) > 3)
                    ++differing;
            }
        }
        // Beyond that tolerance not a single pixel may deviate, so even a small change to the
        // painter is noticed.
        QCOMPARE(differing, 0);
    }

    // Just two pictures exist, 1x and 2x. A ratio above 1 that has no picture of its own takes the
    // double one, and pictureRatio is the ratio of the picture chosen, not that of the screen:
    // 1.25 and 3.0 both expect 2.0.
    void splashEmblemFitsTheScreenDensity_data()
    {
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<int>("pixels");
        QTest::addColumn<qreal>("pictureRatio");
        QTest::newRow("1x") << 1.0 << AppIcon::kSplashSide << 1.0;
        QTest::newRow("1.25x: the double picture, reduced")
            << 1.25 << AppIcon::kSplashSide * 2 << 2.0;
        QTest::newRow("2x") << 2.0 << AppIcon::kSplashSide * 2 << 2.0;
        QTest::newRow("3x: the double picture, enlarged") << 3.0 << AppIcon::kSplashSide * 2 << 2.0;
    }

    void splashEmblemFitsTheScreenDensity()
    {
        QFETCH(qreal, ratio);
        QFETCH(int, pixels);
        QFETCH(qreal, pictureRatio);
        // The size on screen is pixels divided by the picture's own ratio. At 1.25 that is 2 ×
        // kSplashSide / 2.0 = kSplashSide, the same as for the 1x picture.
        const QImage emblem = AppIcon::splashImage(ratio);
        QCOMPARE(emblem.size(), QSize(pixels, pixels));
        QCOMPARE(emblem.devicePixelRatio(), pictureRatio);
        // Always the emblem's size on screen.
        QCOMPARE(
            emblem.deviceIndependentSize(), QSizeF(AppIcon::kSplashSide, AppIcon::kSplashSide));
    }

    void languageSwitchRereadsEveryText_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("family");
        // AnyTerritory lets QLocale fill in the usual country, which must give the same locale as
        // the window's own choice for that code.
        QTest::newRow("Thai") << "th" << QLocale(QLocale::Thai, QLocale::AnyTerritory)
                              << LocalFontConfig::kFamilyThai;
        QTest::newRow("Chinese") << "zh" << QLocale(QLocale::Chinese, QLocale::China)
                                 << LocalFontConfig::kFamilySC;
        QTest::newRow("Lao") << "lo" << QLocale(QLocale::Lao, QLocale::AnyTerritory)
                             << LocalFontConfig::kFamilyLao;
        QTest::newRow("Vietnamese") << "vi" << QLocale(QLocale::Vietnamese, QLocale::AnyTerritory)
                                    << LocalFontConfig::kFamilyDefault;
    }

    void languageSwitchRereadsEveryText()
    {
        QFETCH(QString, code);
        QFETCH(QLocale, locale);
        QFETCH(QString, family);
        AppContext context(options());
        MyApp app(context.provider(), windowOptions());
        app.show();
        QTRY_COMPARE_WITH_TIMEOUT(app.navigator().currentRoute(), QString("/login"), 10000);
        // An error text shown before the switch follows it too.
        QTest::mouseClick(app.findChild<QPushButton *>("loginButton"), Qt::LeftButton);

        auto *menuButton = app.findChild<QToolButton *>("languageMenuButton");
        // Each menu entry is found by its object name, "language_" plus the code, and so
        // independently of the language the menu is shown in.
        auto *entry = menuButton->menu()->findChild<QAction *>("language_" + code);
        QVERIFY(entry);
        entry->trigger();
        // The change runs through the asynchronous provider, so it is waited for. The checks after
        // it do not wait: locale, theme and texts have to follow within the same notification.
        QTRY_COMPARE(context.provider().language(), code);
        QCOMPARE(app.currentLocale(), locale);
        QCOMPARE(app.currentTheme().fontFamily, family);

        const AppLocalizations texts(locale);
        QCOMPARE(text(app, "loginTitle"), texts.t("title_login"));
        QCOMPARE(text(app, "loginSubtitle"), texts.t("welcome_back"));
        QCOMPARE(text(app, "emailField"), texts.t("email"));
        QCOMPARE(text(app, "passwordField"), texts.t("password"));
        QCOMPARE(text(app, "rememberMeCheck"), texts.t("remember_me"));
        QCOMPARE(text(app, "loginButton"), texts.t("login"));
        QCOMPARE(text(app, "registerButton"), texts.t("register_account"));
        QCOMPARE(text(app, "forgotButton"), texts.t("forgot_password"));
        QCOMPARE(text(app, "emailError"), texts.t("enter_email"));
        QCOMPARE(text(app, "passwordError"), texts.t("enter_password"));
        QCOMPARE(menuButton->toolTip(), texts.t("language"));
        // Exactly the chosen entry carries the check mark.
        for (auto *action : menuButton->menu()->actions())
            QCOMPARE(action->text().endsWith(QStringLiteral("✓")), action == entry);
        // A default-constructed QLocale takes the application-wide default, so the switch must
        // have set that too and not just the window's own locale.
        QCOMPARE(QLocale(), locale);
    }

    void unsupportedLanguageFallsBackToEnglish()
    {
        AppContext context(options());
        MyApp app(context.provider(), windowOptions());
        // "fr" is not among the languages the window maps, so the choice of locale has to deal
        // with a code it does not know.
        QCoro::waitFor(context.provider().setLanguage("fr"));
        QCOMPARE(app.currentLocale(), QLocale(QLocale::English, QLocale::UnitedStates));
        // Pushed by hand, so that the fallback texts can be read without showing the window or
        // waiting for the splash to finish.
        app.navigator().push("/login");
        QCOMPARE(text(app, "loginButton"), AppLocalizations(QStringLiteral("en")).t("login"));
    }

    // The codes are matched whole and by case: "ZH" and "zh_CN" count as unknown just like "fr",
    // and these as well as an empty code end at en_US.
    void localeOfLanguageCode_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("locale");
        QTest::newRow("zh") << "zh"
                            << "zh_CN";
        QTest::newRow("en") << "en"
                            << "en_US";
        QTest::newRow("th") << "th"
                            << "th_TH";
        QTest::newRow("lo") << "lo"
                            << "lo_LA";
        QTest::newRow("vi") << "vi"
                            << "vi_VN";
        QTest::newRow("unknown") << "fr"
                                 << "en_US";
        QTest::newRow("case-sensitive") << "ZH"
                                        << "en_US";
        QTest::newRow("with region") << "zh_CN"
                                     << "en_US";
        QTest::newRow("empty") << ""
                               << "en_US";
    }

    void localeOfLanguageCode()
    {
        QFETCH(QString, code);
        QFETCH(QString, locale);
        const QLocale result = MyApp::_getLocaleFromLanguageCode(code);
        // Thai, Lao and Vietnamese have no country of their own: QLocale fills in the usual one.
        QCOMPARE(result.name(), locale);
        if (code == "th" || code == "lo" || code == "vi")
            QCOMPARE(result.language(), QLocale(code).language());
    }

    void themeFollowsModeAndSystem_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("systemDark");
        QTest::addColumn<bool>("expectDark");
        // The system's preference counts only in "system" mode. The last two rows set it against
        // the stored mode, and the stored mode has to win.
        QTest::newRow("system light") << "system" << false << false;
        QTest::newRow("system dark") << "system" << true << true;
        QTest::newRow("dark on a light desktop") << "dark" << false << true;
        QTest::newRow("light on a dark desktop") << "light" << true << false;
    }

    void themeFollowsModeAndSystem()
    {
        QFETCH(QString, mode);
        QFETCH(bool, systemDark);
        QFETCH(bool, expectDark);
        {
            // Written and closed before the context exists, so that the mode is read from the file
            // at start-up and not set on a running window.
            IniPreferencesStore store(m_dir->filePath("prefs.ini"));
            store.setValue("theme_mode", mode);
        }
        AppContext context(options());
        MyApp app(context.provider(), windowOptions(systemDark));
        // The state object starts out in Chinese, so the change to "en" shows that the
        // preferences, theme_mode among them, have been read. Checking the theme earlier would
        // meet the defaults.
        QTRY_COMPARE(context.provider().language(), QString("en")); // initialised
        const Theme &expected = expectDark ? AppTheme::dark(QStringLiteral("en"))
                                           : AppTheme::light(QStringLiteral("en"));
        // Compares addresses, not contents: the window must refer to the very theme object that
        // AppTheme hands out for this mode and language. An equal copy would fail.
        QCOMPARE(&app.currentTheme(), &expected);
        QCOMPARE(qApp->palette().color(QPalette::Window), expected.palette.color(QPalette::Window));
        QCOMPARE(qApp->styleSheet(), expected.styleSheet);
    }

    void themeChangeCrossFadesFor250ms()
    {
        AppContext context(options());
        MyApp app(context.provider(), windowOptions(false));
        app.show();
        QTRY_COMPARE_WITH_TIMEOUT(app.navigator().currentRoute(), QString("/login"), 10000);
        // A transition left over from start-up has to be gone first, or the lookup below could
        // find that layer instead of the one this test sets off.
        QTRY_VERIFY(!app.findChild<QWidget *>("themeTransition"));

        QElapsedTimer timer;
        // Started before the change, so the measured time can only be longer than the fade itself.
        // That makes it fit for a lower limit: 250 ms less 5% is 237.5 ms, and 230 lies just
        // below.
        timer.start();
        QCoro::waitFor(context.provider().setThemeMode(ThemeMode::dark));
        QCOMPARE(app.currentTheme().brightness, Brightness::Dark);
        // The QPointer turns null when the layer is deleted, which is how the end of the fade is
        // noticed. The layer must be removed altogether, not just hidden.
        QPointer<QWidget> layer = app.findChild<QWidget *>("themeTransition");
        QVERIFY(layer && layer->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(layer.isNull(), 2000);
        // 250 ms, less the 5% a timer may fire early.
        QVERIFY2(timer.elapsed() >= 230, qPrintable(QString::number(timer.elapsed())));

        // A notification that changes neither theme nor language starts no transition.
        QCoro::waitFor(context.provider().setThemeMode(ThemeMode::dark));
        QVERIFY(!app.findChild<QWidget *>("themeTransition"));
        // Nor does a language change: the font family switches at once, the colours stay.
        QCoro::waitFor(context.provider().setLanguage(QStringLiteral("th")));
        QCOMPARE(app.currentTheme().fontFamily, LocalFontConfig::kFamilyThai);
        QVERIFY(!app.findChild<QWidget *>("themeTransition"));
    }

    void closingRunsTheCleanupFirst()
    {
        AppContext context(options());
        // Waited for before the window is built, so that the clean-up channel is in place when the
        // first close request comes.
        QCoro::waitFor(context.registerCleanupChannel());
        auto windowOpts = windowOptions();
        // The host belongs to the context and the window gets a pointer to it, so the context has
        // to outlive the window.
        windowOpts.exitHost = &context.exitHost();
        MyApp app(context.provider(), windowOpts);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        // Attached before the first close request, so that no signal is missed and the count below
        // covers the whole test.
        QSignalSpy finished(&context.exitHost(), &ExitCleanupHost::cleanupFinished);
        // The desktop's proxy points at our port, as an earlier run that crashed leaves it.
        QFile state(m_dir->filePath("gsettings"));
        QVERIFY(state.open(QIODevice::WriteOnly));
        state.write("org.gnome.system.proxy mode 'manual'\n"
                    "org.gnome.system.proxy.http host '127.0.0.1'\n"
                    "org.gnome.system.proxy.http port 10808\n");
        // Closing flushes the file, so the tools run by the clean-up read the complete proxy
        // settings.
        state.close();

        // close() returns false when the window ignores the close event. The window then closes
        // itself once the clean-up has finished, with no further request from the test.
        QVERIFY(!app.close()); // held open while the clean-up runs
        QVERIFY(app.isVisible());
        QVERIFY(!app.close()); // a second request waits for the same clean-up
        QTRY_VERIFY_WITH_TIMEOUT(!app.isVisible(), 10000);
        // Two requests were made but one signal is expected: the second joined the clean-up
        // already under way and did not start another.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().first().toBool(), true);
        QVERIFY(context.exitHost().cleanedUp());
        // The stand-in tools saw the system proxy switched off.
        QFile calls(m_dir->filePath("calls.log"));
        QVERIFY(calls.open(QIODevice::ReadOnly));
        QVERIFY(calls.readAll().contains("mode none"));
    }

    void windowComesBackWhereItWas()
    {
        AppContext context(options());
        MyApp::Options opts = windowOptions();
        // Both windows below use the same store, so the second can find the geometry the first one
        // left.
        opts.geometryStore = &context.preferences();
        // Differs from the default size and sits at an uneven position, so a window that merely
        // opened with its defaults could not pass for a restored one.
        const QRect placed(QPoint(37, 41), QSize(500, 560));
        {
            MyApp app(context.provider(), opts);
            // Nothing stored: the default size, which fits a 1366×768 screen with a taskbar.
            QCOMPARE(app.size(), MyApp::kDefaultSize);
            // With the 40 added, the default height may be 640 at most.
            QVERIFY(MyApp::kDefaultSize.height() + 40 <= 680);
            QVERIFY(app.minimumSize().width() <= app.width());
            QVERIFY(!app.windowIcon().isNull());
            QVERIFY(app.windowIcon().availableSizes().contains(QSize(16, 16)));
            QVERIFY(app.windowIcon().availableSizes().contains(QSize(256, 256)));
            // Painted when asked for: the emblem's blue disc inside, nothing in the corner.
            const QImage emblem = app.windowIcon().pixmap(QSize(48, 48), 1.0).toImage();
            QCOMPARE(emblem.size(), QSize(48, 48));
            QCOMPARE(qAlpha(emblem.pixel(0, 0)), 0);
            // In the 48 pixel picture this point is in the middle of the width and close to the
            // top edge, where the disc is already opaque while the corner is still empty.
            QCOMPARE(qAlpha(emblem.pixel(24, 4)), 255);
            QVERIFY(qBlue(emblem.pixel(24, 4)) > qRed(emblem.pixel(24, 4)));
            app.setGeometry(placed);
            app.show();
            QVERIFY(QTest::qWaitForWindowExposed(&app));
            // No exit host is set here, so nothing holds the window open and close() succeeds at
            // once.
            QVERIFY(app.close());
        }
        QVERIFY(context.preferences().contains(MyApp::kGeometryKey));
        {
            MyApp again(context.provider(), opts);
            // Read without showing the window: the stored geometry has to be applied during
            // construction.
            QCOMPARE(again.geometry(), placed);
        }
    }

    void windowLeftOffScreenComesBackOnIt()
    {
        AppContext context(options());
        MyApp::Options opts = windowOptions();
        opts.geometryStore = &context.preferences();
        {
            // Where a second monitor used to be.
            MyApp app(context.provider(), opts);
            // Far beyond the primary screen, yet with the default size, so only the position needs
            // correcting.
            app.setGeometry(QRect(QPoint(6000, 3000), MyApp::kDefaultSize));
            app.show();
            QVERIFY(QTest::qWaitForWindowExposed(&app));
            QVERIFY(app.close());
        }
        MyApp again(context.provider(), opts);
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // An overlap with the usable area is enough; the exact place is left to the window.
        QVERIFY2(screen.intersects(again.geometry()),
            qPrintable(QStringLiteral("%1,%2").arg(again.x()).arg(again.y())));
    }

    void screensGetTheKeyboardAndButtonsShowTheirFocus()
    {
        AppContext context(options());
        MyApp app(context.provider(), windowOptions());
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        // QApplication::focusWidget() is null unless one of the application's windows is active,
        // and the focus checks below depend on it.
        app.activateWindow();
        QTRY_COMPARE_WITH_TIMEOUT(app.navigator().routeStack(), QStringList({"/login"}), 10000);
        // The sign-in screen opens with the cursor in its e-mail field.
        QTRY_COMPARE(QApplication::focusWidget(), app.findChild<QWidget *>("emailField"));
        auto *ring = app.findChild<QWidget *>("focusRing");
        QVERIFY(ring);
        QVERIFY(!ring->isVisible());

        // Tab on until a button holds the focus: the ring surrounds it.
        QPushButton *button = nullptr;
        // Each Tab goes to whichever widget holds the focus at that moment. The limit of 20 ends
        // the loop if no button is ever reached, and the QVERIFY after it reports that.
        for (int i = 0; i < 20 && !button; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            button = qobject_cast<QPushButton *>(QApplication::focusWidget());
        }
        QVERIFY(button);
        QTRY_VERIFY(ring->isVisible());
        // The button's position is relative to its parent, so it is mapped to the window before it
        // is compared with the ring's geometry.
        const QRect around(button->mapTo(&app, QPoint(0, 0)), button->size());
        QVERIFY(ring->geometry().contains(around));
        // Together with contains() this means that the ring must be larger than the button and not
        // lie exactly on its edge.
        QVERIFY(ring->geometry() != around);

        // Back in a field, no button has a ring.
        app.findChild<QWidget *>("emailField")->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(!ring->isVisible());
        // A mouse click focuses without a ring.
        button->setFocus(Qt::MouseFocusReason);
        // The same button had a ring when Tab led to it, so the reason for the focus decides and
        // not the widget.
        QVERIFY(!ring->isVisible());
    }

    // The window hands the address typed on the sign-in screen to the reset screen it opens.
    void resetScreenStartsWithTheTypedEmail()
    {
        AppContext context(options());
        MyApp app(context.provider(), windowOptions());
        app.show();
        QTRY_COMPARE_WITH_TIMEOUT(app.navigator().routeStack(), QStringList({"/login"}), 10000);
        Page *login = app.navigator().currentPage();
        // The leading space is intended: the reset screen is expected to show the address without
        // it.
        QTest::keyClicks(login->findChild<QLineEdit *>("emailField"), " typed@velmora.test");
        QTest::mouseClick(login->findChild<QPushButton *>("forgotButton"), Qt::LeftButton);
        QCOMPARE(app.navigator().currentRoute(), QString("/forgot"));
        // Looked up inside the current page, because the login screen has a field of the same name
        // and a search from the window could find that one.
        QCOMPARE(app.navigator().currentPage()->findChild<QLineEdit *>("emailField")->text(),
            QString("typed@velmora.test"));
    }

    void startOnBootSwitchRegistersTheWindow()
    {
        AppContext context(options());
        QTemporaryDir config;
        XdgAutostart autostart(config.path(), "/usr/bin/velmora");
        // A folder that cannot be made: the file stands where "autostart" should be.
        QTemporaryDir blocked;
        QFile blocker(blocked.filePath("autostart"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // A plain file occupies the name of the folder, so creating the folder fails even for a
        // user with full rights. Taking away write permission would not stop such a user.
        XdgAutostart refused(blocked.path(), "/usr/bin/velmora");

        // The order matters, as both passes share one context and its preferences. The first pass
        // switches the setting on and off again, so the second also starts with an unchecked box.
        for (XdgAutostart *target : {&autostart, &refused}) {
            MyApp::Options opts = windowOptions();
            // The hook is given a pointer to the target. Both targets are declared before the
            // loop, so they outlive each window that uses them.
            opts.settings.applyStartOnBoot = startOnBootHook(target);
            MyApp app(context.provider(), opts);
            app.show();
            QTRY_COMPARE_WITH_TIMEOUT(app.navigator().routeStack(), QStringList({"/login"}), 10000);
            app.navigator().push("/settings");
            auto *box = app.findChild<QCheckBox *>("start_on_bootSwitch");
            QVERIFY(box);
            QVERIFY(!box->isChecked());
            // Nothing is waited for after the click: registering, storing and, on refusal,
            // switching back all have to be done when click() returns.
            box->click();
            if (target == &refused) {
                // The desktop refused: the switch goes back and nothing is stored.
                QVERIFY(!box->isChecked());
                // An absent value and a stored false both pass. After the first pass the key
                // already holds false, so what counts is that the refused click did not store
                // true.
                QVERIFY(!context.preferences().getBool("start_on_boot").value_or(false));
                continue;
            }
            QVERIFY(box->isChecked());
            QVERIFY(QFile::exists(config.filePath("autostart/velmora.desktop")));
            QCOMPARE(context.preferences().getBool("start_on_boot"), std::optional<bool>(true));
            box->click();
            // Switching off has to remove the desktop entry itself as well as store false.
            QVERIFY(!QFile::exists(config.filePath("autostart/velmora.desktop")));
            QCOMPARE(context.preferences().getBool("start_on_boot"), std::optional<bool>(false));
        }
    }
};

QTEST_MAIN(TestMyApp)
#include "tst_my_app.moc"
