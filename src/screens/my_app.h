#pragma once

#include "dashboard_screen.h"
#include "settings_screen.h"

#include <QLocale>
#include <QPointer>
#include <QTimer>
#include <QTranslator>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

class AppProvider;
class ExitCleanupHost;
class FocusRing;
class Navigator;
class PreferencesStore;
struct Theme;

/// The root view and the one application window: starts the state object's initialisation,
/// shows the route table from "/splash", and follows the state object's theme mode and
/// language. Every notification refreshes the pages; a theme change cross-fades over 250 ms.
/// Closing the window runs the exit clean-up first and quits once it has replied.
class MyApp : public QWidget
{
    Q_OBJECT
public:
    enum class QuitOnClose { Yes, No };

    struct Options
    {
        /// The clean-up to run before the window closes; none: the window closes at once.
        ExitCleanupHost *exitHost = nullptr;
        QuitOnClose quitOnClose = QuitOnClose::Yes;
        /// Whether the desktop prefers a dark scheme; the platform's answer when empty.
        std::function<bool()> systemPrefersDark;
        /// Clock, URL launcher and website address of the dashboard.
        DashboardScreen::Options dashboard;
        /// Where the window's position and size are kept between runs; none: not kept.
        PreferencesStore *geometryStore = nullptr;
        /// Website address and the start-at-sign-in hook of the settings screen.
        SettingsOptions settings;
        /// The splash's first frame before the rest of the start: the toolkit's theme (style,
        /// palette, font, style sheet and its own translations) and the state object's
        /// initialisation begin once that frame has been painted, not while the window is built.
        /// The splash paints itself in the theme's colours and needs neither for that frame.
        /// Off: both at once, in the constructor.
        bool firstFrameFirst = false;
        /// How long such a window waits for its first frame at most: one that paints nothing
        /// for a while (started minimised) does not hold the start up.
        std::chrono::milliseconds firstFrameWait{1000};
    };

    /// Fits a 1366×768 screen with a taskbar, frame included.
    static constexpr QSize kDefaultSize{440, 640};
    static constexpr QSize kMinimumSize{380, 520};
    static constexpr auto kGeometryKey = "window_geometry";

    static constexpr std::chrono::milliseconds kThemeAnimationDuration{250};

    MyApp(AppProvider &provider, Options options, QWidget *parent = nullptr);
    ~MyApp() override;

    [[nodiscard]] Navigator &navigator() const { return *m_navigator; }
    [[nodiscard]] const Theme &currentTheme() const { return *m_theme; }
    [[nodiscard]] const QLocale &currentLocale() const { return m_locale; }

    /// "zh" → zh_CN, "en" → en_US, "th", "lo", "vi" without a country; anything else → en_US.
    [[nodiscard]] static QLocale _getLocaleFromLanguageCode(const QString &code);
    /// The desktop's colour scheme: true when it is dark.
    [[nodiscard]] static bool platformPrefersDark();
    /// Puts `theme` on the whole application: style, palette, font and style sheet.
    static void applyTheme(const Theme &theme);

    /// Shows the window in front, restored from the taskbar if minimised (a second start, the
    /// tray).
    void bringToFront();
    /// Gives the keyboard focus to the first text field of the screen on top, if it has one.
    void focusFirstField();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void _onProviderChanged();
    void _restoreGeometry();
    void _saveGeometry();
    void _applyEnvironment(bool animate);
    void _finishStart();
    void _loadToolkitTranslation();
    QCoro::Task<void> _closeAfterCleanup();

    AppProvider &m_provider;
    Options m_options;
    Navigator *m_navigator;
    FocusRing *m_focusRing;
    const Theme *m_theme = nullptr;
    QLocale m_locale;
    QString m_languageCode;
    QTranslator m_qtTranslator;
    bool m_toolkitThemed = false;
    bool m_closing = false;
    bool m_cleanedUp = false;
    // Past the preferences' write-behind second, so that the cache's text has gone too.
    static constexpr std::chrono::milliseconds kReleaseMemoryAfter{2000};
    QTimer m_releaseMemory;
    const V2BoardNode *m_nodesSeen = nullptr;
};

class AppContext;
class Autostart;
class SingleInstance;

/// The settings screen's start-at-sign-in hook over `autostart` (which must outlive it): false
/// when the registration failed at once; a registration that completes later (the Run value
/// through `reg`) counts as done and only a failure of it reaches the log.
[[nodiscard]] std::function<bool(bool)> startOnBootHook(Autostart *autostart);

/// Runs the window as the entry point does: registers the clean-up channel before the window
/// exists, shows `MyApp` with the tray icon and its connection notices (where the desktop has a
/// tray), registers the bundled fonts once its first frame is out (the splash draws no text
/// before its logo starts), runs the event loop, and cleans up before returning if the loop ended
/// by another path than the window. `shown` is called with the window once shown; `instance`,
/// when given, brings the window to the front on a second start.
int runMyApp(AppContext &context, const std::function<void(MyApp &)> &shown = {},
    SingleInstance *instance = nullptr);
