// The dashboard: remaining validity and the drawer header as tables, the busy layer around a
// connect that waits, failed connects, the navigation drawer's entries, website and logout, the
// keyboard, and a real connection through the engine and a real core (the `xray` stand-in over
// Debian's v2ray) that is switched to another node and then dies under the screen.

#include "l10n/app_localizations.h"
#include "l10n/plan_translations.h"
#include "providers/app_context.h"
#include "screens/connect_picture.h"
#include "screens/dashboard_screen.h"
#include "screens/login_screen.h"
#include "screens/my_app.h"
#include "screens/node_drawer.h"
#include "screens/node_list_model.h"
#include "screens/redeem_screen.h"
#include "services/windows_xray_service.h"
#include "support/local_proxy.h"
#include "support/proxy_fixture.h"
#include "support/scripted_vpn_service.h"
#include "theme/app_theme.h"
#include "theme/local_font_config.h"
#include "ui/completion.h"
#include "ui/navigator.h"
#include "ui/overlay.h"
#include "ui/page.h"
#include "ui/snack_bar.h"
#include "ui_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPushButton>
#include <QTcpSocket>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <qcoro/qcoronetworkreply.h>

#include <csignal>
#include <memory>

namespace {

// Handed to the dashboard as its website and compared with what the launcher received; the test
// launcher only records it.
const QString kWebsite = QStringLiteral("https://velmora.example/home");

/// The fraction of a pixel's colour that is blue over its red: > 1.5 for the connected ring.
qreal blueness(const QColor &color)
{
    // The floor under red keeps the division defined for colours without red: pure blue gives 1 /
    // 0.01 = 100, while a grey gives 1.
    return color.blueF() / qMax(0.01, color.redF());
}

} // namespace

// Tests the dashboard at three depths. The tables call static text functions directly; most other
// tests run the screen on an AppProvider over a scripted VPN service and a test panel; the last
// one runs the whole window with a real core. For the scripted tests startProvider comes first,
// then showDashboard, which signs in and builds the window, and only then can m_nav and the widget
// lookups be used. A gate on the scripted service freezes a connect halfway, so that the state in
// between can be examined.
class TestDashboardScreen : public QObject
{
    Q_OBJECT

    // A state object on a scripted facade against the test panel.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Serves the demo seed. Its address goes into the provider's settings, so the provider's
    // requests come here.
    std::unique_ptr<TestPanel> m_panel;
    std::unique_ptr<IniPreferencesStore> m_store;
    std::unique_ptr<ScriptedVpnService> m_vpn;
    // Works on plain pointers to m_store and m_vpn, so it must be destroyed before them. The order
    // of these members and the order in cleanup both see to that.
    std::unique_ptr<AppProvider> m_provider;
    // Owns m_nav and the screens, which refer to m_provider; it therefore has to go before the
    // provider.
    std::unique_ptr<QWidget> m_window;
    Navigator *m_nav = nullptr;
    // The addresses passed to the test launcher, in the order of the clicks.
    QList<QUrl> m_launched;
    // What the launcher answers. One test object serves all the tests, so cleanup sets this back
    // to true.
    bool m_launchSucceeds = true;
    const AppLocalizations m_english{QStringLiteral("en")};

    // Builds the panel, the store, the scripted service and the provider, but does not sign in or
    // show anything. Returns false if the seed does not load or the panel cannot listen, so
    // callers wrap it in QVERIFY.
    bool startProvider()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        isolateEnvironment(*m_dir);
        m_panel = std::make_unique<TestPanel>();
        if (!m_panel->loadDemoSeed() || !m_panel->listen())
            return false;
        m_store = std::make_unique<IniPreferencesStore>(m_dir->filePath("prefs.ini"));
        m_vpn = std::make_unique<ScriptedVpnService>();
        m_vpn->latency = 9999;
        AppProvider::Dependencies deps;
        deps.settings = DeploymentSettings::defaults();
        deps.settings.panelHost = m_panel->panelHost();
        deps.store = m_store.get();
        deps.vpnService = m_vpn.get();
        deps.autoConnectDelayMs = 0;
        // Answers for every host name with the local host, without a real lookup. The lambda
        // captures nothing, which matters for a coroutine: captures live in the lambda object and
        // not in the coroutine frame, so they could be gone by the time it resumes.
        deps.resolver = [](QString) -> QCoro::Task<HostLookup> {
            HostLookup lookup;
            lookup.addresses.append(QHostAddress::LocalHost);
            co_return lookup;
        };
        m_provider = std::make_unique<AppProvider>(deps);
        return true;
    }

    // The launcher captures this object, so the options must not be used after the test object is
    // gone. The real-window test uses the same options.
    DashboardOptions dashboardOptions(Clock clock = systemClock())
    {
        DashboardOptions options;
        options.clock = std::move(clock);
        options.websiteUrl = kWebsite;
        // Reads m_launchSucceeds at the moment of the click, so a test may change the answer after
        // the dashboard is up.
        options.urlLauncher = [this](const QUrl &url) {
            m_launched.append(url);
            return m_launchSucceeds;
        };
        return options;
    }

    /// Signs in as `email` and shows the dashboard (the real login screen below "/login").
    void showDashboard(const QString &email = kDemoEmail, const QString &password = kDemoPassword,
        Clock clock = systemClock())
    {
        // Signing in before the page is built means the dashboard opens with an account already
        // loaded.
        QVERIFY(QCoro::waitFor(m_provider->login(email, password)));
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_nav = new Navigator;
        layout->addWidget(m_nav);
        // Set before the first push, so the page is built with these texts and this theme. The
        // tests compare against m_english, which needs the English locale.
        m_nav->setEnvironment(QLocale(QLocale::English, QLocale::UnitedStates),
            AppTheme::light(QStringLiteral("en")));
        MyApp::applyTheme(AppTheme::light(QStringLiteral("en")));
        const DashboardOptions options = dashboardOptions(std::move(clock));
        // The options are captured by value, because the builder outlives this function and runs
        // again when the route is built anew, as in placeholderWithNothingBelowLeadsHome.
        m_nav->setBuilder("/dashboard", [this, options](const QVariant &) {
            return new DashboardScreen(*m_provider, options);
        });
        // Needed by the tests that leave the dashboard by logout or by replacing the route.
        m_nav->setBuilder(
            "/login", [this](const QVariant &) { return new LoginScreen(*m_provider); });
        m_nav->push("/dashboard");
        m_window->resize(460, 820);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // QApplication::focusWidget is null while no window of the application is active, and the
        // keyboard tests send their keys to that widget.
        QApplication::setActiveWindow(m_window.get());
    }

    // Null once the page has been deleted, which the logout and closing tests wait for.
    DashboardScreen *screen() const { return m_window->findChild<DashboardScreen *>(); }
    template <typename T> T *child(const char *name) const
    {
        // Logs the name of a missing widget, since a null result alone would not tell which lookup
        // failed.
        auto *found = m_window->findChild<T *>(QString::fromLatin1(name));
        if (!found)
            qWarning("no widget %s", name);
        return found;
    }
    QString text(const char *name) const { return child<QLabel>(name)->text(); }
    ConnectButton *connectButton() const { return child<ConnectButton>("connectButton"); }
    // Looked up below the dashboard and not below the window, so a layer of another page on the
    // stack is not mistaken for it.
    QWidget *busyLayer() const { return screen()->findChild<QWidget *>("busyOverlay"); }

    /// Taps the middle of the connect button, where the round tap area is.
    void tapConnect()
    {
        QTest::mouseClick(connectButton(), Qt::LeftButton, {}, connectButton()->rect().center());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Stops the whole run at once when the variable is missing, before the fonts are
        // registered or a test starts.
        QVERIFY2(qEnvironmentVariableIsSet("VELMORA_SOURCE_DIR"), "run through ctest");
        LocalFontConfig::registerFonts();
    }

    void cleanup()
    {
        // Snack bars are kept by window, so this has to happen while the window still exists.
        if (m_window)
            SnackBar::clear(m_window.get());
        // Takes things down in the reverse order of their making: the screens refer to the
        // provider, the provider points to the service and the store, and the folder holding the
        // preferences file goes last.
        m_window.reset();
        m_provider.reset();
        m_vpn.reset();
        m_store.reset();
        m_panel.reset();
        m_dir.reset();
        m_launched.clear();
        m_launchSucceeds = true;
    }

    void remainingValidity_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<qint64>("expireTime");
        QTest::addColumn<qint64>("nowMs");
        QTest::addColumn<QString>("expected");
        // The expiry is in seconds but the current time in milliseconds, hence now * 1000 in the
        // rows.
        const qint64 now = 1'750'000'000;
        // An expiry of 0 means no end at all, not a date in 1970.
        QTest::newRow("lifetime whatever the clock")
            << "en" << qint64(0) << now * 1000 << "Lifetime";
        QTest::newRow("exactly one day") << "en" << now + 86400 << now * 1000 << "1 days";
        // Only the largest whole unit is shown: 86399 seconds are 23 hours, 59 minutes and 59
        // seconds, and the text says 23 hours.
        QTest::newRow("a second short of a day") << "en" << now + 86399 << now * 1000 << "23 hours";
        QTest::newRow("exactly one hour") << "en" << now + 3600 << now * 1000 << "1 hours";
        QTest::newRow("a second short of an hour")
            << "en" << now + 3599 << now * 1000 << "59 minutes";
        // 30 seconds hold no whole minute, but as long as something is left the text shows at
        // least 1 and not 0.
        QTest::newRow("half a minute counts as one")
            << "en" << now + 30 << now * 1000 << "1 minutes";
        // Zero seconds left already counts as expired; the last valid moment is one second
        // earlier.
        QTest::newRow("ends now") << "en" << now << now * 1000 << "Expired";
        QTest::newRow("ended an hour ago") << "en" << now - 3600 << now * 1000 << "Expired";
        // The current time is rounded down to the second before subtracting.
        QTest::newRow("now rounded down") << "en" << now << now * 1000 - 1 << "1 minutes";
        // The 5 seconds beyond 365 whole days are dropped.
        QTest::newRow("a year away") << "en" << now + 365 * 86400 + 5 << now * 1000 << "365 days";
        QTest::newRow("Thai units") << "th" << now + 2 * 86400 << now * 1000 << "2 วัน";
        QTest::newRow("Chinese expired") << "zh" << now - 1 << now * 1000 << "已到期";
    }

    void remainingValidity()
    {
        QFETCH(QString, language);
        QFETCH(qint64, expireTime);
        QFETCH(qint64, nowMs);
        QFETCH(QString, expected);
        const AppLocalizations texts(language);
        // The function takes the current time as an argument, so no screen, panel or real clock is
        // involved.
        QCOMPARE(DashboardScreen::formatExpireRemaining(expireTime, nowMs, texts), expected);
    }

    void drawerHeaderExpiry_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("hasUser");
        QTest::addColumn<qint64>("expireTime");
        QTest::addColumn<QString>("expected");
        // This QDateTime constructor uses local time, as does the expected text, so the row does
        // not depend on the time zone of the machine.
        const qint64 morning = QDateTime(QDate(2025, 3, 7), QTime(9, 5)).toSecsSinceEpoch();
        // 23:59:59 shows that seconds are cut off; rounding up would move the text to 2025-01-01
        // 00:00.
        const qint64 lastMinute
            = QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59)).toSecsSinceEpoch();
        QTest::newRow("before the account is loaded")
            << "en" << false << qint64(0) << "Expires at: --";
        QTest::newRow("no expiry") << "en" << true << qint64(0) << "Expires at: Lifetime";
        QTest::newRow("leading zeros") << "en" << true << morning << "Expires at: 2025-03-07 09:05";
        QTest::newRow("seconds dropped, 24-hour clock")
            << "en" << true << lastMinute << "Expires at: 2024-12-31 23:59";
        QTest::newRow("Chinese: the full-width colon takes no space")
            << "zh" << true << qint64(0) << "到期时间：长期有效";
        QTest::newRow("Thai") << "th" << true << morning << "หมดอายุ: 2025-03-07 09:05";
    }

    void drawerHeaderExpiry()
    {
        QFETCH(QString, language);
        QFETCH(bool, hasUser);
        QFETCH(qint64, expireTime);
        QFETCH(QString, expected);
        // An empty optional means that the account is not loaded and gives "--"; a loaded user
        // with expiry 0 gives the lifetime text. The two must stay distinct.
        std::optional<V2BoardUser> user;
        if (hasUser) {
            user.emplace();
            user->expireTime = expireTime;
        }
        QCOMPARE(NavigationDrawer::expiryText(user, AppLocalizations(language)), expected);
    }

    void accountCardReadsThePlanAndTheInjectedClock_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("hasPlan");
        QTest::newRow("with a plan") << kDemoEmail << kDemoPassword << true;
        QTest::newRow("without a plan") << "newbie@velmora.test"
                                        << "newbie123456" << false;
    }

    void accountCardReadsThePlanAndTheInjectedClock()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(bool, hasPlan);
        QVERIFY(startProvider());
        // This first sign-in only serves to read the expiry, from which the fake time is worked
        // out. showDashboard signs in again.
        QVERIFY(QCoro::waitFor(m_provider->login(email, password)));
        // Taken as a copy, so it does not depend on what the second sign-in does to the provider's
        // user.
        const auto user = *m_provider->user();
        // Two hours and a bit before the expiry, whatever the machine's clock says.
        const qint64 fakeNowMs = (user.expireTime - 2 * 3600 - 5) * 1000;
        // The clock stands still at 2 * 3600 + 5 = 7205 seconds before the expiry, which is shown
        // as 2 hours. The 5 extra seconds keep the value off the edge, where one second less would
        // read 1 hours.
        showDashboard(email, password, [fakeNowMs] { return fakeNowMs; });
        QVERIFY(child<QWidget>("accountCard")->isVisible());
        QCOMPARE(text("planName"),
            hasPlan ? PlanLocalizer::localizeName(m_english.locale(), user.planName)
                    : m_english.t("no_plan"));
        // Without a plan there is nothing to count down: the card says so and offers the plans.
        QCOMPARE(text("expireRemaining"), hasPlan ? "2 hours" : m_english.t("no_plan_hint"));
        auto *viewPlans = child<QPushButton>("viewPlansButton");
        QCOMPARE(viewPlans->isVisible(), !hasPlan);
        if (!hasPlan) {
            QCOMPARE(viewPlans->text(), m_english.t("view_plans"));
            // A bare page is enough, as only the change of route is checked. The builder can be
            // set now because m_nav exists only after showDashboard.
            m_nav->setBuilder("/plans", [](const QVariant &) { return new Page; });
            QTest::mouseClick(viewPlans, Qt::LeftButton);
            QTRY_COMPARE(m_nav->currentRoute(), QString("/plans"));
        }
    }

    // An empty snackBar column means that no message may appear.
    void connectShowsItsProgressOnTheButton_data()
    {
        QTest::addColumn<QString>("activation"); // click, space or enter
        QTest::addColumn<bool>("selectNode");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<QString>("snackBar");
        QTest::newRow("tap, connected") << "click" << true << true << "";
        QTest::newRow("Space, connected") << "space" << true << true << "";
        QTest::newRow("Enter, refused by the engine")
            << "enter" << true << false << "Connection failed";
        QTest::newRow("tap without a node") << "click" << false << false << "Select node";
    }

    void connectShowsItsProgressOnTheButton()
    {
        QFETCH(QString, activation);
        QFETCH(bool, selectNode);
        QFETCH(bool, succeeds);
        QFETCH(QString, snackBar);
        QVERIFY(startProvider());
        showDashboard();
        if (!selectNode) {
            // Signing out and in again leaves the provider without a chosen node, which the check
            // below confirms before the test goes on.
            QCoro::waitFor(m_provider->logout());
            QVERIFY(QCoro::waitFor(m_provider->login(kDemoEmail, kDemoPassword)));
            m_store->remove("last_node_url");
        } else {
            QVERIFY(!m_provider->nodes().isEmpty());
            m_provider->selectNode(m_provider->nodes().first());
        }
        // Guards the setup: without it a row could pass while testing the wrong case.
        QCOMPARE(m_provider->selectedNode().has_value(), selectNode);
        auto *nodeButton = child<QPushButton>("nodeButton");
        QCOMPARE(nodeButton->toolTip(),
            selectNode
                ? PlanLocalizer::localizeNode(m_english.locale(), m_provider->selectedNode()->name)
                : m_english.t("choose_node"));
        QVERIFY(!nodeButton->icon().isNull());
        QCOMPARE(text("connectionText"), m_english.t("disconnected"));
        // The scripted result takes effect when the gate opens; both must be set before the button
        // is pressed.
        m_vpn->connectResult = succeeds;
        // Keeps connect waiting inside the scripted service until complete is called, so the busy
        // state can be checked without racing a timer.
        m_vpn->connectGate = std::make_shared<Completion>();

        if (activation == "click") {
            tapConnect();
        } else {
            // Focus is given as if by Tab, and the last check of this test expects it to be still
            // there after the connect.
            connectButton()->setFocus(Qt::TabFocusReason);
            QTest::keyClick(
                connectButton(), activation == "space" ? Qt::Key_Space : Qt::Key_Return);
        }
        if (selectNode) {
            // Held inside the facade: the button says so and turns its ring; the node button
            // waits, and no layer covers the page (a second press would cancel).
            QCOMPARE(m_vpn->count(QStringLiteral("connect")), 1);
            QVERIFY(m_provider->isLoading());
            QCOMPARE(m_provider->connectionState(), ConnectionState::connecting);
            QCOMPARE(text("connectionText"), m_english.t("connecting"));
            QVERIFY(connectButton()->isBusy());
            QVERIFY(connectButton()->isEnabled());
            QVERIFY(!busyLayer()->isVisible());
            QVERIFY(!nodeButton->isEnabled());
            if (activation == "click") {
                // A click on the disabled button must do nothing; the drawer would otherwise allow
                // a change of node in the middle of a connect.
                QTest::mouseClick(nodeButton, Qt::LeftButton);
                QVERIFY(!screen()->nodeDrawer());
            }
            // Lets the held connect finish with the result set above.
            m_vpn->connectGate->complete({});
        }
        // From here on the rows share their checks: whatever the outcome, the screen has to be
        // back at rest with its buttons usable.
        QTRY_VERIFY(!m_provider->isLoading());
        QVERIFY(!busyLayer()->isVisible());
        QVERIFY(connectButton()->isEnabled());
        QVERIFY(!connectButton()->isBusy());
        QVERIFY(nodeButton->isEnabled());
        QCOMPARE(connectButton()->isConnected(), succeeds);
        QCOMPARE(text("connectionText"), m_english.t(succeeds ? "connected" : "disconnected"));
        // Waits because the message may come a little after loading ends; rows without a message
        // expect an empty text.
        QTRY_COMPARE(SnackBar::currentText(m_window.get()), snackBar);
        if (activation != "click")
            QVERIFY(connectButton()->hasFocus()); // the keyboard user stays where they were
    }

    void secondPressWhileConnectingCancels_data()
    {
        QTest::addColumn<QString>("activation"); // click or enter
        QTest::newRow("tap") << "click";
        QTest::newRow("Enter") << "enter";
    }

    void secondPressWhileConnectingCancels()
    {
        QFETCH(QString, activation);
        QVERIFY(startProvider());
        showDashboard();
        m_provider->selectNode(m_provider->nodes().first());
        // This gate is never completed by the test, so the connect can end only through the
        // cancel.
        m_vpn->connectGate = std::make_shared<Completion>();
        tapConnect();
        QCOMPARE(m_provider->connectionState(), ConnectionState::connecting);
        // While connecting, the button's accessible name says what a press would do now, which a
        // screen reader user could not tell from the turning ring.
        QCOMPARE(connectButton()->accessibleName(), m_english.t("cancel_connect"));
        if (activation == "click") {
            tapConnect();
        } else {
            connectButton()->setFocus(Qt::TabFocusReason);
            QTest::keyClick(connectButton(), Qt::Key_Return);
        }
        // Checked without a wait: the press itself has to reach the service, even though its
        // connect is still held.
        QCOMPARE(m_vpn->count(QStringLiteral("disconnect")), 1);
        QTRY_COMPARE(m_provider->connectionState(), ConnectionState::disconnected);
        QTRY_VERIFY(!m_provider->isLoading());
        // Still 1, so the second press was taken as a cancel and did not queue another connect.
        QCOMPARE(m_vpn->count(QStringLiteral("connect")), 1);
        QVERIFY(!m_provider->isVpnConnected());
        QCOMPARE(text("connectionText"), m_english.t("disconnected"));
        QVERIFY(!connectButton()->isBusy());
        QVERIFY(!connectButton()->isConnected());
        // A cancel is no failure: nothing to report.
        QTest::qWait(50);
        QCOMPARE(SnackBar::currentText(m_window.get()), QString());
        QVERIFY(m_provider->errorMessage().isEmpty());
    }

    // No gate is set here, so the connect runs through. The count of the service's calls shows
    // that one tap makes one call.
    void tapWhileConnectedDisconnects()
    {
        QVERIFY(startProvider());
        showDashboard();
        m_provider->selectNode(m_provider->nodes().first());
        tapConnect();
        QTRY_COMPARE(text("connectionText"), m_english.t("connected"));
        tapConnect();
        QTRY_COMPARE(text("connectionText"), m_english.t("disconnected"));
        QCOMPARE(m_vpn->count(QStringLiteral("connect")), 1);
        QCOMPARE(m_vpn->count(QStringLiteral("disconnect")), 1);
        QVERIFY(!m_provider->isVpnConnected());
        // Outside the round tap area, in the picture's corner, nothing happens.
        QTest::mouseClick(connectButton(), Qt::LeftButton, {}, QPoint(5, 5));
        // Still 1 after the click at (5, 5), so a click in the corner started no new connect.
        QCOMPARE(m_vpn->count(QStringLiteral("connect")), 1);
    }

    void redeemOnTopLeavesTheDashboardUsable_data()
    {
        QTest::addColumn<int>("status"); // the panel's answer to the redeem
        QTest::newRow("the panel fails") << 500;
        QTest::newRow("the panel refuses") << 422;
        QTest::newRow("redeemed") << 200;
    }

    // The dashboard's busy layer is set while the redeem page lies over it and must be gone when
    // the user comes back, whatever the redeem answered.
    void redeemOnTopLeavesTheDashboardUsable()
    {
        QFETCH(int, status);
        QVERIFY(startProvider());
        showDashboard();
        m_provider->selectNode(m_provider->nodes().first());
        // Registered after showDashboard, because that call creates the navigator.
        m_nav->setBuilder(
            "/redeem", [this](const QVariant &) { return new RedeemScreen(*m_provider); });
        // For 200 no fault is set and the panel handles the code itself, which is why that row
        // enters VELMORA30 and the others a code that does not matter.
        if (status != 200) {
            TestPanel::Fault fault;
            fault.status = status;
            fault.body = R"({"message":"Invalid code"})";
            fault.contentType = "application/json";
            m_panel->setFault(QStringLiteral("/user/redeemgiftcard"), fault);
        }
        m_nav->push("/redeem");
        auto *field = child<QLineEdit>("giftCardField");
        QTRY_VERIFY(field && field->isVisible());
        field->setText(status == 200 ? QStringLiteral("VELMORA30") : QStringLiteral("NOPE"));
        QTest::mouseClick(child<QPushButton>("redeemButton"), Qt::LeftButton);
        // Confirms that the redeem really runs on the shared provider. Its loading flag is what
        // the dashboard beneath reacts to, so without this the test would prove nothing.
        QVERIFY(m_provider->isLoading());
        QTRY_VERIFY(!m_provider->isLoading());
        QVERIFY(m_nav->pop());
        QTRY_VERIFY(screen()->isVisible());

        QVERIFY(!busyLayer()->isVisible());
        QVERIFY(connectButton()->isEnabled());
        // The tap and the click on the node button have to reach their buttons; a layer left over
        // the page would swallow them.
        tapConnect();
        QTRY_COMPARE(text("connectionText"), m_english.t("connected"));
        QCOMPARE(m_vpn->count(QStringLiteral("connect")), 1);
        QTest::mouseClick(child<QPushButton>("nodeButton"), Qt::LeftButton);
        QTRY_VERIFY(screen()->nodeDrawer());
    }

    // Replaces the dashboard while its connect is held. The connect is set to fail, which normally
    // brings up "Connection failed", so an empty snack bar shows that the deleted screen reports
    // nothing.
    void closingMidConnectStopsSilently()
    {
        QVERIFY(startProvider());
        showDashboard();
        m_provider->selectNode(m_provider->nodes().first());
        m_vpn->connectResult = false;
        m_vpn->connectGate = std::make_shared<Completion>();
        tapConnect();
        QVERIFY(m_provider->isLoading());
        m_nav->pushReplacement("/login");
        // The page has to be gone before the gate opens, otherwise the result would still meet a
        // living screen.
        QTRY_VERIFY(!screen());
        m_vpn->connectGate->complete({});
        QTRY_VERIFY(!m_provider->isLoading());
        // Gives a late message the chance to appear before its absence is checked.
        QTest::qWait(50);
        QCOMPARE(SnackBar::currentText(m_window.get()), QString());
    }

    // The entry column serves twice: as the object name of the button and as the key of its
    // translated text.
    void drawerEntryOpensItsRouteAndStaysOpen_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("route");
        QTest::newRow("plans") << "menu_plans"
                               << "/plans";
        QTest::newRow("orders") << "menu_orders"
                                << "/orders";
        QTest::newRow("redeem") << "menu_redeem"
                                << "/redeem";
        QTest::newRow("announcements") << "menu_announcements"
                                       << "/announcements";
        QTest::newRow("settings") << "menu_settings"
                                  << "/settings";
    }

    void drawerEntryOpensItsRouteAndStaysOpen()
    {
        QFETCH(QString, entry);
        QFETCH(QString, route);
        QVERIFY(startProvider());
        showDashboard();
        QTest::mouseClick(child<QToolButton>("menuButton"), Qt::LeftButton);
        // A QPointer, so that the checks further down can tell a hidden drawer from a deleted one.
        QPointer<SideDrawer> drawer = screen()->navigationDrawer();
        QVERIFY(drawer && drawer->isVisible());
        QCOMPARE(drawer->edge(), SideDrawer::Edge::Left);
        QCOMPARE(child<QLabel>("drawerEmail")->text(), kDemoEmail);

        auto *button = drawer->findChild<QPushButton *>(entry);
        QVERIFY(button);
        QCOMPARE(button->text(), m_english.t(entry));
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(m_nav->routeStack(), QStringList({"/dashboard", route}));
        // The drawer waits beneath the route instead of covering it.
        QVERIFY(drawer && !drawer->isVisible());
        QCOMPARE(m_window->childAt(m_window->rect().center())->window(), m_window.get());
        // Looks at a point near the left edge, where the drawer was open, and makes sure that what
        // lies there now is not part of it.
        QVERIFY(!drawer->isAncestorOf(m_window->childAt(QPoint(20, 300))));

        // showDashboard registers no builder for these routes; the page the navigator puts up for
        // them still brings a back button.
        auto *back = m_nav->currentPage()->findChild<QToolButton *>("backButton");
        QVERIFY(back && back->isVisible());
        QTest::mouseClick(back, Qt::LeftButton);
        QCOMPARE(m_nav->routeStack(), QStringList({"/dashboard"}));
        // The same drawer object comes back into view, so the user returns to the menu they left.
        QTRY_VERIFY(drawer && drawer->isVisible());
    }

    void cartOpensThePlans()
    {
        QVERIFY(startProvider());
        showDashboard();
        QTest::mouseClick(child<QToolButton>("cartButton"), Qt::LeftButton);
        // Only the route stack is compared, so no builder for the plans is needed.
        QCOMPARE(m_nav->routeStack(), QStringList({"/dashboard", "/plans"}));
    }

    void websiteGoesThroughTheLauncher_data()
    {
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("snackBar");
        QTest::newRow("opened") << true << "";
        QTest::newRow("cannot be opened") << false << "Failed to open website";
    }

    void websiteGoesThroughTheLauncher()
    {
        QFETCH(bool, opens);
        QFETCH(QString, snackBar);
        QVERIFY(startProvider());
        showDashboard();
        // Can be set after the dashboard is shown, since the launcher reads it when it is called.
        m_launchSucceeds = opens;
        QTest::mouseClick(child<QToolButton>("menuButton"), Qt::LeftButton);
        QTest::mouseClick(
            screen()->navigationDrawer()->findChild<QPushButton *>("menu_website"), Qt::LeftButton);
        // Comparing the whole list also catches a second launch from the same click.
        QCOMPARE(m_launched, QList<QUrl>({QUrl(kWebsite)}));
        // The website opens outside the application, so the route stack must not change, whether
        // or not the launch works.
        QCOMPARE(m_nav->routeStack(), QStringList({"/dashboard"}));
        QTRY_COMPARE(SnackBar::currentText(m_window.get()), snackBar);
    }

    void logoutReplacesTheDashboardWithLogin()
    {
        QVERIFY(startProvider());
        showDashboard();
        m_provider->selectNode(m_provider->nodes().first());
        tapConnect();
        QTRY_VERIFY(m_provider->isVpnConnected());
        QTest::mouseClick(child<QToolButton>("menuButton"), Qt::LeftButton);
        QPointer<SideDrawer> drawer = screen()->navigationDrawer();
        QTest::mouseClick(drawer->findChild<QPushButton *>("menu_logout"), Qt::LeftButton);
        // The login page replaces the dashboard instead of lying on top of it; a stack of two
        // would let the user go back into a signed-out dashboard.
        QTRY_COMPARE(m_nav->routeStack(), QStringList({"/login"}));
        QCOMPARE(m_provider->authState(), AuthState::unauthenticated);
        QCOMPARE(m_vpn->count(QStringLiteral("disconnect")), 1); // a running connection ends first
        // Waited for, as the drawer and the page may be deleted only after the route has changed.
        QTRY_VERIFY(!drawer);
        QTRY_VERIFY(!screen());
        QVERIFY(!m_nav->canPop());
    }

    void keyboardReachesTheButtonsAndEscapeCloses_data()
    {
        QTest::addColumn<QString>("target"); // the button Tab stops at
        QTest::addColumn<int>("key");
        // The key travels as an int because the column is declared so; the test turns it back into
        // a Qt::Key.
        QTest::newRow("node drawer by Enter") << "nodeButton" << int(Qt::Key_Return);
        QTest::newRow("node drawer by Space") << "nodeButton" << int(Qt::Key_Space);
        QTest::newRow("navigation drawer by Space") << "menuButton" << int(Qt::Key_Space);
    }

    void keyboardReachesTheButtonsAndEscapeCloses()
    {
        QFETCH(QString, target);
        QFETCH(int, key);
        QVERIFY(startProvider());
        showDashboard();
        // Tab from the top of the page, through the connect button, to the target.
        child<QToolButton>("menuButton")->setFocus(Qt::TabFocusReason);
        // Keeps the names of the widgets passed on the way, both for the failure message and for
        // the check that the connect button is among them.
        QStringList visited{QApplication::focusWidget()->objectName()};
        // Six steps are the limit, so a target that Tab never reaches fails the test instead of
        // looping forever. For menuButton the loop does not run, as the focus starts there.
        for (int i = 0; i < 6 && QApplication::focusWidget()->objectName() != target; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget()->objectName();
        }
        QVERIFY2(
            QApplication::focusWidget()->objectName() == target, qPrintable(visited.join(' ')));
        if (target == "nodeButton")
            QVERIFY2(visited.contains("connectButton"), qPrintable(visited.join(' ')));

        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        // The key must have opened the drawer by now, without a wait. The two drawers come from
        // opposite edges, which is checked next.
        QPointer<SideDrawer> drawer
            = target == "nodeButton" ? screen()->nodeDrawer() : screen()->navigationDrawer();
        QVERIFY(drawer && drawer->isVisible());
        QCOMPARE(drawer->edge(),
            target == "nodeButton" ? SideDrawer::Edge::Right : SideDrawer::Edge::Left);
        if (target == "nodeButton")
            QVERIFY(drawer->findChild<NodeDrawer *>());
        // Tab stays inside the open drawer; the page behind the scrim is out of reach.
        for (int i = 0; i < 12; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget *focused = QApplication::focusWidget();
            // The focus may rest on the drawer itself or on something inside it; anything else
            // means that Tab escaped to the page behind.
            QVERIFY2(focused == drawer || drawer->isAncestorOf(focused),
                qPrintable(focused->objectName()));
        }
        // Sent to the focused widget inside the drawer, so Escape has to work from wherever Tab
        // has led.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!drawer);
    }

    void placeholderWithNothingBelowLeadsHome()
    {
        QVERIFY(startProvider());
        showDashboard();
        // Leaves the orders page alone on the stack, with nothing for its back button to pop.
        m_nav->pushReplacement("/orders");
        QCOMPARE(m_nav->routeStack(), QStringList({"/orders"}));
        auto *back = m_nav->currentPage()->findChild<QToolButton *>("backButton");
        QVERIFY(back && back->isVisible());
        QTest::mouseClick(back, Qt::LeftButton);
        // With nothing below, back puts the dashboard in the place of the page; the builder makes
        // a new screen for it.
        QCOMPARE(m_nav->routeStack(), QStringList({"/dashboard"}));
        QVERIFY(screen());
    }

    void bundledPicturesAreThePaintersAtDoubleSize_data()
    {
        // The state is carried as an int and cast back in the test.
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("blue");
        QTest::newRow("open") << int(ConnectPicture::State::Open) << true;
        QTest::newRow("off") << int(ConnectPicture::State::Off) << false;
    }

    void bundledPicturesAreThePaintersAtDoubleSize()
    {
        QFETCH(int, state);
        QFETCH(bool, blue);
        const auto which = ConnectPicture::State(state);
        const QImage bundled = QImage(ConnectPicture::assetPath(which))
                                   .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // Checked first, since the loop below reads both images up to 479 in each direction.
        QCOMPARE(bundled.size(), QSize(480, 480));
        // A painter change without new pictures from tools/connect-pictures shows up here.
        const QImage drawn = ConnectPicture::render(which, 480);
        int differing = 0;
        // Every third pixel in both directions gives 160 * 160 = 25600 samples, enough to notice a
        // changed drawing without reading all 230400 pixels.
        for (int y = 0; y < 480; y += 3) {
            for (int x = 0; x < 480; x += 3) {
                const QColor a = bundled.pixelColor(x, y);
                const QColor b = drawn.pixelColor(x, y);
                // Red, blue and alpha may each be off by up to 3 levels, which leaves room for
                // rounding when a picture is stored and converted.
                if (qAbs(a.red() - b.red()) > 3 || qAbs(a.blue() - b.blue()) > 3
                    || qAbs(a.alpha() - b.alpha()) > 3)
                    ++differing;
            }
        }
        QCOMPARE(differing, 0);
        // The ring: blue while connected, grey otherwise.
        const QColor ring = bundled.pixelColor(240, 240 - 2 * 92);
        // The sample is at (240, 56), that is 2 * 92 pixels above the centre. The alpha check
        // makes sure that it hits the ring and not the transparent surroundings, whose colour
        // would mean nothing.
        QVERIFY(ring.alpha() > 200);
        QCOMPARE(blueness(ring) > 1.5, blue);
        // Grey means that red and blue are less than 24 levels apart; the blue picture is exempt.
        QVERIFY(blue || qAbs(ring.red() - ring.blue()) < 24);
        // On a 2x screen the bundled pixels are used one to one, not enlarged.
        const QPixmap sharp = ConnectPicture::pixmap(which, 2.0);
        // Size in device pixels: 480 at ratio 2 covers 240 logical pixels.
        QCOMPARE(sharp.size(), QSize(480, 480));
        QCOMPARE(sharp.devicePixelRatio(), 2.0);
    }

    // The whole window on the real composition root: cancel a connect, connect through a real
    // core, switch to a second node while connected, watch the core die, reconnect and
    // disconnect.
    void realConnectionSwitchesAndNoticesADeadCore()
    {
        if (ProxyFixture::v2rayPath().isEmpty())
            QSKIP("v2ray is not installed (scripts/bootstrap.sh installs it)");
        QVERIFY(QFile::exists(ProxyFixture::xrayStandinPath()));
        QVERIFY(!LocalProxy::inboundOpen()); // port 10808 must be ours for this test
        QTemporaryDir dir;
        isolateEnvironment(dir);
        TargetServer target;
        QVERIFY(target.start());
        // Two servers of different kinds stand for the two nodes. Their separate access logs show
        // later which of them carried a request.
        ProxyServer::Options first;
        first.kind = ProxyServer::Kind::Vmess;
        ProxyServer::Options second;
        second.kind = ProxyServer::Kind::Shadowsocks;
        ProxyServer serverA(first);
        ProxyServer serverB(second);
        QVERIFY2(serverA.start(), qPrintable(serverA.errorString()));
        QVERIFY2(serverB.start(), qPrintable(serverB.errorString()));
        TestPanel panel;
        QVERIFY(panel.loadDemoSeed() && panel.listen());
        // Gives the demo account exactly these two nodes, in this order: nodes().at(0) is A and
        // nodes().at(1) is B further down. It has to happen before the sign-in that loads them.
        panel.setSubscriptionLinks(
            kDemoEmail, {serverA.shareLink("香港 A"), serverB.shareLink("日本 B")});

        AppContext::Options options;
        options.settings.panelHost = panel.panelHost();
        options.settings.xrayPath = ProxyFixture::xrayStandinPath();
        options.preferencesPath = dir.filePath("prefs.ini");
        {
            // A context of its own, destroyed at the end of this block. It leaves its sign-in in
            // the preferences file, so the next context, built with the same options, starts on
            // the dashboard without the login page.
            AppContext signIn(options);
            QVERIFY(QCoro::waitFor(signIn.provider().login(kDemoEmail, kDemoPassword)));
        }
        AppContext context(options);
        AppProvider &provider = context.provider();
        MyApp::Options windowOptions;
        windowOptions.quitOnClose = MyApp::QuitOnClose::No;
        // Fixes the light theme, so the run does not depend on the desktop's setting.
        windowOptions.systemPrefersDark = [] { return false; };
        windowOptions.dashboard = dashboardOptions();
        MyApp app(provider, windowOptions);
        app.show();
        // Longer limits than usual, since the start goes through the restored sign-in and the
        // loading of the nodes.
        QTRY_COMPARE_WITH_TIMEOUT(app.navigator().currentRoute(), QString("/dashboard"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(provider.nodes().size(), 2, 5000);
        QTRY_VERIFY(!provider.isLoading());
        // This page stays on the stack for the rest of the test, so the widget pointers taken
        // below remain valid.
        auto *dashboard = qobject_cast<DashboardScreen *>(app.navigator().currentPage());
        QVERIFY(dashboard);
        auto *button = dashboard->findChild<ConnectButton *>("connectButton");
        auto *status = dashboard->findChild<QLabel *>("connectionText");
        auto *nodeButton = dashboard->findChild<QPushButton *>("nodeButton");
        auto *busy = dashboard->findChild<QWidget *>("busyOverlay");
        QCOMPARE(status->text(), m_english.t("disconnected"));

        // Nodes are chosen in the node drawer, as a user does.
        const auto choose = [&](const V2BoardNode &node) {
            QTest::mouseClick(nodeButton, Qt::LeftButton);
            QPointer<SideDrawer> drawer = dashboard->nodeDrawer();
            QVERIFY(drawer && drawer->isVisible());
            auto *list = drawer->findChild<QListView *>("nodeList");
            QVERIFY(list);
            QModelIndex row;
            for (int i = 0; i < list->model()->rowCount(); ++i) {
                const QModelIndex index = list->model()->index(i, 0);
                // The row is found by its address and not by the visible name, which is translated
                // for display.
                if (index.data(NodeListModel::UrlRole).toString() == node.url)
                    row = index;
            }
            QVERIFY(row.isValid());
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(row).center());
            // Choosing a node closes the drawer without a further click.
            QTRY_VERIFY(!drawer);
            QCOMPARE(provider.selectedNode()->url, node.url);
        };
        choose(provider.nodes().at(0));
        // A failed QVERIFY inside the lambda returns from the lambda only, so the test itself has
        // to stop here.
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(nodeButton->toolTip(), PlanLocalizer::localizeNode(m_english.locale(), "香港 A"));
        const QString targetHost = QString::fromLatin1(ProxyFixture::kTargetHost);
        // Fetches a page of the target server through the local proxy and returns the HTTP status,
        // so 200 means that the request went the whole way through the core and a node.
        const auto fetch = [&](const QString &path) {
            return QCoro::waitFor(LocalProxy::fetchThrough(target.url(targetHost, path)));
        };

        // A second press while the engine starts the core cancels the connect: no core is left
        // and the local proxy stays closed.
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        QCOMPARE(status->text(), m_english.t("connecting"));
        // Follows the first press directly, so it falls into the time in which the engine is still
        // starting.
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        QTRY_COMPARE_WITH_TIMEOUT(provider.connectionState(), ConnectionState::disconnected, 10000);
        QCOMPARE(status->text(), m_english.t("disconnected"));
        // A process id of 0 or less means that no core is running.
        QVERIFY(context.engine().corePid() <= 0);
        QVERIFY(!LocalProxy::inboundOpen());
        QVERIFY(!provider.isVpnConnected());
        // As with the scripted service, a cancel is not reported to the user.
        QCOMPARE(SnackBar::currentText(&app), QString());

        // Connect by keyboard: the button turns its ring while the engine starts the core.
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Space);
        QVERIFY(!busy->isVisible());
        // Checked straight after the key press, before the event loop runs again, so the button
        // must show the wait at once.
        QVERIFY(button->isBusy());
        QCOMPARE(status->text(), m_english.t("connecting")); // not "connected" before the engine
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), m_english.t("connected"), 10000);
        QVERIFY(!busy->isVisible());
        QVERIFY(button->isConnected());
        QCOMPARE(fetch("/first"), 200);
        // The server may write its log a moment after the answer has arrived, hence the wait.
        QTRY_VERIFY(serverA.accessLogContains(targetHost));
        // Must be asked before the switch: afterwards server B is expected to have the same host
        // in its log.
        QVERIFY(!serverB.accessLogContains(targetHost));
        // Kept for comparison, since the switch to the other node is recognised by a new process
        // id.
        const qint64 firstCore = context.engine().corePid();
        QVERIFY(firstCore > 0);

        // Choosing the other node while connected moves the running connection to it.
        choose(provider.nodes().at(1));
        if (QTest::currentTestFailed())
            return;
        // Both conditions are needed: while one core has ended and the next has not started, the
        // id differs but belongs to no running core.
        QTRY_VERIFY_WITH_TIMEOUT(
            context.engine().corePid() != firstCore && context.engine().corePid() > 0, 10000);
        // The fetch is repeated until it succeeds, as the new core may have a process id before it
        // accepts connections.
        QTRY_COMPARE_WITH_TIMEOUT(fetch("/second"), 200, 10000);
        QTRY_VERIFY(serverB.accessLogContains(targetHost));
        QCOMPARE(status->text(), m_english.t("connected"));

        // The core dies: the picture turns off within the engine's check period, and the window
        // says so.
        QTRY_COMPARE_WITH_TIMEOUT(context.engine().status(), XrayStatus::connected, 5000);
        // Collects the engine's status changes for the failure message below; no check depends on
        // them.
        QStringList seen;
        connect(&context.engine(), &WindowsXrayService::statusChanged, this,
            [&seen](XrayStatus s) { seen << statusText(s); });
        ::kill(static_cast<pid_t>(context.engine().corePid()), SIGKILL); // the core we started
        // The message is put together from the recorded states, the present state and the loading
        // flag, to show where the engine stood if the text does not change within 3 seconds.
        QTRY_VERIFY2_WITH_TIMEOUT(status->text() == m_english.t("disconnected"),
            qPrintable(seen.join(' ') + ' ' + statusText(context.engine().status()) + ' '
                + QString::number(provider.isLoading())),
            3000);
        QVERIFY(!button->isConnected());
        QVERIFY(!provider.isVpnConnected());
        // A dead core ends in failed with the reason dropped, unlike a disconnect by the user,
        // which ends in disconnected. The notice shown depends on telling these apart.
        QCOMPARE(provider.connectionState(), ConnectionState::failed);
        QCOMPARE(provider.connectionFailure(), ConnectionFailure::dropped);
        QTRY_COMPARE(SnackBar::currentText(&app), m_english.t("notice_dropped_desc"));
        // Cleared here so that the empty text at the end speaks for the last connect and
        // disconnect alone.
        SnackBar::clear(&app);

        // The tap connects again, then disconnects.
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        // One tap is enough after a drop: the node chosen before is still selected, and the failed
        // state does not block a new connect.
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), m_english.t("connected"), 10000);
        QVERIFY(button->isConnected());
        // The open port is the outside proof that the proxy runs again, beside the text on the
        // screen.
        QTRY_VERIFY_WITH_TIMEOUT(LocalProxy::inboundOpen(), 5000);
        QVERIFY(!busy->isVisible());
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), m_english.t("disconnected"), 10000);
        QVERIFY(!provider.isVpnConnected());
        // The port must be closed after the disconnect. A core left behind would also break the
        // next run, which requires the port to be free at its start.
        QVERIFY(!LocalProxy::inboundOpen());
        QCOMPARE(SnackBar::currentText(&app), QString());
    }
};

QTEST_MAIN(TestDashboardScreen)
#include "tst_dashboard_screen.moc"
