// Renders the splash, sign-in, dashboard and shop screens, the account forms (also with their
// errors and a snack bar), the settings with the account dialog and the dashboard's two drawers
// offscreen to PNG files: light and dark, in each of the five languages, named
// "<screen>-<language>-<light|dark>.png". The dashboard is signed in to a demo panel on loopback
// and connected through a stand-in facade that starts no core. An optional second argument sets
// the window size, e.g. 800x600.

#include "l10n/app_localizations.h"
#include "panel/test_panel.h"
#include "providers/app_context.h"
#include "providers/app_provider.h"
#include "screens/announcements_screen.h"
#include "screens/dashboard_screen.h"
#include "screens/forgot_password_screen.h"
#include "screens/login_screen.h"
#include "screens/my_app.h"
#include "screens/node_drawer.h"
#include "screens/order_details_screen.h"
#include "screens/order_list_screen.h"
#include "screens/payment_status_screen.h"
#include "screens/plan_screen.h"
#include "screens/redeem_screen.h"
#include "screens/register_screen.h"
#include "screens/settings_screen.h"
#include "screens/splash_screen.h"
#include "services/vpn_service.h"
#include "theme/app_theme.h"
#include "theme/local_font_config.h"
#include "ui/completion.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "utils/preferences_store.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QHash>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

namespace {

// Keeps the event loop running for a fixed time, so that layout, painting, timers and network
// replies get their turn. It waits for no particular event; a step that needs longer than `ms` is
// simply not finished yet.
void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Connects at once and starts nothing, so the pictures show both states without a core.
class PictureVpnService : public VpnService
{
public:
    PictureVpnService()
        : VpnService(nullptr)
    { }
    QCoro::Task<void> initialize() override { co_return; }
    QCoro::Task<bool> connect(const V2BoardNode &) override
    {
        // The local copy keeps the completion alive while the coroutine is suspended, because
        // `main` empties `hold` before it completes it.
        if (auto held = hold)
            co_await Completion::wait(held);
        co_return true;
    }
    QCoro::Task<bool> disconnect() override { co_return true; }
    QCoro::Task<bool> switchNode(const V2BoardNode &) override { co_return true; }
    QCoro::Task<int> getLatency(const V2BoardNode &node) override
    {
        // A link without an entry reports 9999, the same value `main` enters for a time-out.
        co_return latencies.value(node.url, 9999);
    }
    QHash<QString, int> latencies; // share link → milliseconds
    std::shared_ptr<Completion> hold; // a connect waits for it while set
};

} // namespace

// Works through four passes that share one output folder: splash and sign-in, dashboard, shop,
// then account forms, settings and announcements. It returns 2 for a wrong number of arguments and
// 1 at the first set-up step or picture that fails, leaving the pictures already written in place.
int main(int argc, char *argv[])
{
    // Qt picks its platform plugin while `QApplication` is constructed, so this has to come first.
    // A value already set is kept, which allows a run with visible windows.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Declared before everything that writes into it, so it is destroyed last and takes the files
    // with it.
    QTemporaryDir scratch;
    // The engine and the store write into a scratch folder, never into the user's.
    qputenv("APPDATA", scratch.path().toUtf8());
    QApplication app(argc, argv);
    // Checked after `QApplication` was built, which removes Qt's own options such as "-platform"
    // from `argc` and `argv`.
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: velmora-screenshots OUTDIR [WIDTHxHEIGHT]\n");
        return 2;
    }
    QSize windowSize(460, 820);
    if (argc == 3) {
        // "800x600" splits into "800" and "600". Text that does not give exactly two parts leaves
        // the default size.
        const QStringList parts = QString::fromLocal8Bit(argv[2]).split(u'x');
        if (parts.size() == 2)
            windowSize = QSize(parts[0].toInt(), parts[1].toInt());
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    // Also succeeds when the folder is already there, so a second run writes over the earlier
    // pictures.
    if (!QDir().mkpath(out.path())) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    // Needs the application object, and comes before the first page so that its text is laid out
    // with these fonts.
    LocalFontConfig::registerFonts();

    AppContext::Options options;
    // This context serves only the splash and sign-in pictures, which need no account; the demo
    // panel is started after them.
    options.settings.panelHost = QStringLiteral("http://127.0.0.1:9");
    options.preferencesPath = scratch.filePath(QStringLiteral("prefs.ini"));
    AppContext context(std::move(options));
    AppProvider &provider = context.provider();

    // Counts over all passes. A full run gives 20 splash and sign-in, 80 dashboard, 110 shop and
    // 80 remaining pictures, 290 in all.
    int written = 0;
    for (const QString &language : {QStringLiteral("zh"), QStringLiteral("en"),
             QStringLiteral("th"), QStringLiteral("lo"), QStringLiteral("vi")}) {
        provider.setLanguage(language);
        for (const bool dark : {false, true}) {
            const Theme &theme = dark ? AppTheme::dark(language) : AppTheme::light(language);
            // Applied before the window exists, so its widgets are created under the right theme.
            MyApp::applyTheme(theme);
            for (const QString &route : {QStringLiteral("/splash"), QStringLiteral("/login")}) {
                // Each picture gets its own window and navigator, so no page, focus or dialog
                // carries over into the next one. Both go at the end of the loop body.
                QWidget window;
                auto *layout = new QVBoxLayout(&window);
                layout->setContentsMargins(0, 0, 0, 0);
                // Needs no delete: adding it to the layout makes it a child of `window`.
                auto *nav = new Navigator;
                layout->addWidget(nav);
                nav->setEnvironment(MyApp::_getLocaleFromLanguageCode(language), theme);
                // A builder runs when its route is pushed, so registering both costs nothing for
                // the page that is not shown.
                nav->setBuilder(QStringLiteral("/splash"),
                    [&provider](const QVariant &) { return new SplashScreen(provider); });
                nav->setBuilder(QStringLiteral("/login"),
                    [&provider](const QVariant &) { return new LoginScreen(provider); });
                nav->push(route);
                window.resize(windowSize);
                window.show();
                settle(50);
                // Brings the splash to its final look instead of catching it halfway. For the
                // sign-in page the cast gives null and only the waiting remains.
                if (auto *splash = qobject_cast<SplashScreen *>(nav->currentPage()))
                    splash->finishAnimations();
                settle(50);
                // `mid(1)` drops the slash: "/login" in Thai and dark becomes "login-th-dark.png".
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
    // The dashboard, signed in to the demo panel on loopback.
    TestPanel panel;
    // The constructor has loaded the seed already, but it cannot report a failure; loading it
    // again here does. `listen` without arguments takes loopback and a free port.
    if (!panel.loadDemoSeed() || !panel.listen()) {
        std::fprintf(stderr, "cannot start the demo panel\n");
        return 1;
    }
    // A file of its own, so the signed-in session does not mix with the preferences of the first
    // context.
    IniPreferencesStore store(scratch.filePath(QStringLiteral("dashboard.ini")));
    PictureVpnService vpn;
    AppProvider::Dependencies deps;
    deps.settings = DeploymentSettings::defaults();
    // Possible only after `listen`, since the port is not known before.
    deps.settings.panelHost = panel.panelHost();
    deps.store = &store;
    deps.vpnService = &vpn;
    AppProvider signedIn(deps);
    // The panel answers on this same thread. `QCoro::waitFor` runs an event loop while it waits,
    // so the request can be served; a plain blocking wait would stall both sides.
    if (!QCoro::waitFor(
            signedIn.login(QStringLiteral("demo@velmora.test"), QStringLiteral("demo123456")))
        || signedIn.nodes().size() < 2) {
        std::fprintf(stderr, "cannot sign in to the demo panel\n");
        return 1;
    }
    // The check above asks for at least two nodes because index 1 is taken here.
    signedIn.selectNode(signedIn.nodes().at(1));
    // An account without a plan, for the card that says so.
    IniPreferencesStore noPlanStore(scratch.filePath(QStringLiteral("no-plan.ini")));
    // Only the store differs, which keeps the two sign-ins apart; panel and facade are shared.
    deps.store = &noPlanStore;
    AppProvider noPlan(deps);
    if (!QCoro::waitFor(
            noPlan.login(QStringLiteral("newbie@velmora.test"), QStringLiteral("newbie123456")))) {
        std::fprintf(stderr, "cannot sign in the account without a plan\n");
        return 1;
    }
    // One latency of each colour band and a time-out, so the node list shows them all.
    for (int i = 0; i < signedIn.nodes().size(); ++i)
        vpn.latencies.insert(signedIn.nodes().at(i).url, std::array{38, 126, 412, 9999}[i % 4]);
    // Eight pictures in five languages and two themes. The order of the names matters little,
    // since each round first brings the connection into the state its picture needs.
    for (const QString &language : {QStringLiteral("zh"), QStringLiteral("en"),
             QStringLiteral("th"), QStringLiteral("lo"), QStringLiteral("vi")}) {
        for (const bool dark : {false, true}) {
            const Theme &theme = dark ? AppTheme::dark(language) : AppTheme::light(language);
            MyApp::applyTheme(theme);
            for (const QString &picture :
                {QStringLiteral("dashboard"), QStringLiteral("dashboard-connected"),
                    QStringLiteral("dashboard-connecting"), QStringLiteral("dashboard-no-plan"),
                    QStringLiteral("dashboard-keyboard"), QStringLiteral("navigation-drawer"),
                    QStringLiteral("navigation-drawer-keyboard"), QStringLiteral("node-drawer")}) {
                // The one picture that needs a connection before its window is built; all others,
                // "dashboard-connecting" included, start disconnected.
                const bool connected = picture == u"dashboard-connected";
                // Switches only on a difference. After "dashboard-connected" the next round
                // disconnects here, so the held connect below starts from the idle state.
                if (connected != signedIn.isVpnConnected())
                    QCoro::waitFor(connected ? signedIn.connectVpn() : signedIn.disconnectVpn());
                // Held in the facade while the picture is taken; let through afterwards.
                std::optional<QCoro::Task<bool>> connecting;
                if (picture == u"dashboard-connecting") {
                    // Has to be set before `connectVpn` is called, because the facade would
                    // otherwise report success at once and there would be nothing to catch.
                    vpn.hold = std::make_shared<Completion>();
                    // A QCoro task starts running when it is called. Keeping it unawaited leaves
                    // the attempt open while the window is built and grabbed.
                    connecting.emplace(signedIn.connectVpn());
                }
                // Chosen per picture; the connection steps around it work on `signedIn` in either
                // case.
                AppProvider &shown = picture == u"dashboard-no-plan" ? noPlan : signedIn;
                QWidget window;
                auto *layout = new QVBoxLayout(&window);
                layout->setContentsMargins(0, 0, 0, 0);
                auto *nav = new Navigator;
                layout->addWidget(nav);
                nav->setEnvironment(MyApp::_getLocaleFromLanguageCode(language), theme);
                nav->setBuilder(QStringLiteral("/dashboard"),
                    [&shown](const QVariant &) { return new DashboardScreen(shown); });
                nav->push(QStringLiteral("/dashboard"));
                window.resize(windowSize);
                window.show();
                settle(50);
                auto *dashboard = qobject_cast<DashboardScreen *>(nav->currentPage());
                // A widget takes the keyboard focus only inside the active window, so the keyboard
                // pictures depend on this.
                QApplication::setActiveWindow(&window);
                // The prefix covers both navigation drawer pictures; the keyboard one gets its
                // focus afterwards.
                if (picture.startsWith(u"navigation-drawer"))
                    dashboard->_buildDrawer();
                else if (picture == u"node-drawer") {
                    dashboard->_buildNodeDrawer();
                    // After a speed test, so the list shows its latencies.
                    if (auto *drawer = window.findChild<NodeDrawer *>())
                        QCoro::waitFor(drawer->latencyState()._testAllLatency(signedIn));
                }
                // Where Tab leads: the focused node button, or the drawer's second entry.
                if (picture == u"dashboard-keyboard")
                    dashboard
                        ->findChild<QWidget *>(qEnvironmentVariable(
                            "VELMORA_SCREENSHOT_FOCUS", QStringLiteral("nodeButton")))
                        ->setFocus(Qt::TabFocusReason);
                else if (picture == u"navigation-drawer-keyboard")
                    window.findChild<QWidget *>(QStringLiteral("menu_orders"))
                        ->setFocus(Qt::TabFocusReason);
                // Gives an opened drawer and a moved focus time to be drawn before the grab.
                settle(100);
                const QString name = picture + u'-' + language + u'-'
                    + (dark ? QStringLiteral("dark") : QStringLiteral("light"))
                    + QStringLiteral(".png");
                // The result is kept rather than acted on, since the held connect must be released
                // first, even when saving failed.
                const bool saved = window.grab().save(out.filePath(name));
                if (connecting) {
                    // `exchange` clears `hold` first, so the next connect passes straight through,
                    // while the temporary pointer keeps the completion alive until `complete` has
                    // run.
                    std::exchange(vpn.hold, nullptr)->complete({});
                    // The attempt has to end before the disconnect, or the two would overlap and
                    // the next picture could start in an unsettled state.
                    QCoro::waitFor(std::move(*connecting));
                    QCoro::waitFor(signedIn.disconnectVpn());
                }
                if (!saved) {
                    std::fprintf(stderr, "cannot write %s\n", qUtf8Printable(name));
                    return 1;
                }
                ++written;
            }
        }
    }
    // Shop: the plans with the unpaid-order dialog, the payment status (link, link with no
    // browser, code to scan, paid), the orders with the details dialog and after a cancel, the
    // details page and the redeem screen, signed in to the demo panel.
    {
        ShopOptions shop;
        // Claims that the browser opened without opening one, so the payment page shows its usual
        // text and the run has no effect on the desktop.
        shop.launcher = [](const QUrl &, LaunchMode) { return LaunchOutcome::Opened; };
        shop.copyText = [](const QString &) {};
        // Long enough that no automatic status check falls into the run; the paid picture asks for
        // its check itself.
        shop.pollInterval = std::chrono::hours(1);
        // A copy that differs in the launcher alone, so the two payment pictures can be compared
        // directly.
        ShopOptions noBrowser = shop;
        noBrowser.launcher = [](const QUrl &, LaunchMode) { return LaunchOutcome::Refused; };
        // The list has to be loaded before the unpaid order can be looked for.
        QCoro::waitFor(signedIn.refreshOrders());
        std::optional<V2BoardOrder> pending;
        // Status 0 marks an unpaid order, and the last one in the list wins. Without one `pending`
        // stays empty, and the steps below that need it are left out.
        for (const auto &order : signedIn.orders()) {
            if (order.status == 0)
                pending = order;
        }
        // Builds the argument map of "/payment_status". With `paid` the last order of status 3
        // supplies the trade number, otherwise the unpaid one does. The calls below pass type 1
        // with a link and type 0 with a text to be shown as a code.
        const auto statusArgs = [&](const QString &payload, int type, bool paid) {
            QString tradeNo = pending ? pending->tradeNo : QString();
            for (const auto &order : signedIn.orders()) {
                if (paid && order.status == 3)
                    tradeNo = order.tradeNo;
            }
            return QVariant(QVariantMap{{QStringLiteral("tradeNo"), tradeNo},
                {QStringLiteral("payload"), payload}, {QStringLiteral("type"), type}});
        };
        const QString payUrl = panel.rootUrl().toString() + QStringLiteral("/pay/")
            + (pending ? pending->tradeNo : QString());
        for (const QString &language : {QStringLiteral("zh"), QStringLiteral("en"),
                 QStringLiteral("th"), QStringLiteral("lo"), QStringLiteral("vi")}) {
            for (const bool dark : {false, true}) {
                const Theme &theme = dark ? AppTheme::dark(language) : AppTheme::light(language);
                MyApp::applyTheme(theme);
                for (const QString &picture : {QStringLiteral("plans"),
                         QStringLiteral("plans-unpaid-order"), QStringLiteral("payment-status"),
                         QStringLiteral("payment-status-no-browser"),
                         QStringLiteral("payment-status-qr"), QStringLiteral("payment-paid"),
                         QStringLiteral("orders"), QStringLiteral("orders-after-cancel"),
                         QStringLiteral("order-details-dialog"), QStringLiteral("order-details"),
                         QStringLiteral("redeem")}) {
                    // As before, one window per picture, but here the routes are all registered
                    // each time and the picture's name decides which are pushed.
                    QWidget window;
                    auto *layout = new QVBoxLayout(&window);
                    layout->setContentsMargins(0, 0, 0, 0);
                    auto *nav = new Navigator;
                    layout->addWidget(nav);
                    nav->setEnvironment(MyApp::_getLocaleFromLanguageCode(language), theme);
                    nav->setBuilder(QStringLiteral("/dashboard"),
                        [&signedIn](const QVariant &) { return new DashboardScreen(signedIn); });
                    nav->setBuilder(QStringLiteral("/plans"),
                        [&](const QVariant &) { return new PlanScreen(signedIn, shop); });
                    // Captured by reference in the builder below, which is fine because the push
                    // that runs it happens within this same round.
                    const bool refused = picture == u"payment-status-no-browser";
                    nav->setBuilder(QStringLiteral("/payment_status"), [&](const QVariant &arg) {
                        return new PaymentStatusScreen(signedIn, arg, refused ? noBrowser : shop);
                    });
                    nav->setBuilder(QStringLiteral("/orders"),
                        [&](const QVariant &) { return new OrderListScreen(signedIn, shop); });
                    nav->setBuilder(QStringLiteral("/order_details"), [&](const QVariant &arg) {
                        return new OrderDetailsScreen(signedIn, arg, shop);
                    });
                    nav->setBuilder(QStringLiteral("/redeem"),
                        [&](const QVariant &) { return new RedeemScreen(signedIn); });
                    // The dashboard lies below every shop page. It is also what "order-details"
                    // shows when there is no unpaid order, because then nothing more is pushed.
                    nav->push(QStringLiteral("/dashboard"));
                    if (picture.startsWith(u"plans"))
                        nav->push(QStringLiteral("/plans"));
                    else if (picture == u"payment-status" || refused)
                        nav->push(QStringLiteral("/payment_status"), statusArgs(payUrl, 1, false));
                    else if (picture == u"payment-status-qr")
                        nav->push(QStringLiteral("/payment_status"),
                            statusArgs(QStringLiteral("weixin://wxpay/bizpayurl?pr=")
                                    + (pending ? pending->tradeNo : QString()),
                                0, false));
                    else if (picture == u"payment-paid")
                        nav->push(QStringLiteral("/payment_status"), statusArgs(payUrl, 1, true));
                    else if (picture.startsWith(u"orders") || picture == u"order-details-dialog")
                        nav->push(QStringLiteral("/orders"));
                    else if (picture == u"order-details" && pending)
                        nav->push(QStringLiteral("/order_details"), QVariant::fromValue(*pending));
                    else if (picture == u"redeem")
                        nav->push(QStringLiteral("/redeem"));
                    window.resize(windowSize);
                    window.show();
                    QApplication::setActiveWindow(&window);
                    // Longer than for the dashboard, as these pages fetch their plans and orders
                    // from the panel after they open.
                    settle(300);
                    if (picture == u"payment-paid") {
                        if (auto *status = qobject_cast<PaymentStatusScreen *>(nav->currentPage()))
                            QCoro::waitFor(status->_checkNow());
                        // Takes away a message the check may have left, so it does not cover part
                        // of the page.
                        SnackBar::clear(&window);
                    }
                    // Both pictures need the details dialog: one shows it, the other uses the
                    // cancel button in it.
                    if ((picture == u"order-details-dialog" || picture == u"orders-after-cancel")
                        && pending) {
                        if (auto *orders = qobject_cast<OrderListScreen *>(nav->currentPage()))
                            orders->_showOrderDetails(*pending);
                    }
                    if (picture == u"plans-unpaid-order") {
                        // The demo account's unpaid order stops "place_order" with its dialog.
                        auto *card = window.findChild<QWidget *>(QStringLiteral("planCard_1"));
                        // The payment period is chosen before the order is placed, so the chip is
                        // clicked first. The button is then looked up inside the card, which keeps
                        // the order on that plan.
                        auto *chip = window.findChild<QPushButton *>(
                            QStringLiteral("cycleChip_1_month_price"));
                        if (card && chip) {
                            chip->click();
                            if (auto *buy = card->findChild<QPushButton *>(
                                    QStringLiteral("placeOrderButton")))
                                buy->click();
                        }
                    }
                    if (picture == u"orders-after-cancel" && pending) {
                        // The dialog needs a moment to come up before its button can be found;
                        // without this wait the lookup may give null and nothing would be
                        // cancelled.
                        settle(200);
                        if (auto *cancel
                            = window.findChild<QPushButton *>(QStringLiteral("cancelOrderButton")))
                            cancel->click();
                        // Leaves time for the cancel request, the panel's answer and the reloaded
                        // list, so the picture shows the result.
                        settle(600);
                    }
                    settle(200);
                    const QString name = picture + u'-' + language + u'-'
                        + (dark ? QStringLiteral("dark") : QStringLiteral("light"))
                        + QStringLiteral(".png");
                    if (!window.grab().save(out.filePath(name))) {
                        std::fprintf(stderr, "cannot write %s\n", qUtf8Printable(name));
                        return 1;
                    }
                    ++written;
                    // Cancelling changes the order in the panel's live state, not just on the
                    // screen, so it has to be undone before the next picture. Only the order with
                    // the same trade number is set back to 0.
                    if (picture == u"orders-after-cancel" && pending) {
                        // The other pictures show the order unpaid again.
                        for (auto &order : panel.state()["orders"]) {
                            if (order.value("trade_no", std::string())
                                == pending->tradeNo.toStdString())
                                order["status"] = 0;
                        }
                        // The provider still holds the cancelled order until it reloads the list
                        // from the panel.
                        QCoro::waitFor(signedIn.refreshOrders());
                    }
                }
            }
        }
    }
    // Registration, password reset, settings and announcements
    for (const QString &language : {QStringLiteral("zh"), QStringLiteral("en"),
             QStringLiteral("th"), QStringLiteral("lo"), QStringLiteral("vi")}) {
        // Here the provider's own language is switched as well, not only the navigator's as in the
        // dashboard and shop passes. The change is waited for before a page is built.
        QCoro::waitFor(signedIn.setLanguage(language));
        for (const bool dark : {false, true}) {
            const Theme &theme = dark ? AppTheme::dark(language) : AppTheme::light(language);
            MyApp::applyTheme(theme);
            for (const QString &picture :
                {QStringLiteral("register"), QStringLiteral("register-errors"),
                    QStringLiteral("forgot"), QStringLiteral("forgot-errors"),
                    QStringLiteral("settings"), QStringLiteral("account-info-dialog"),
                    QStringLiteral("announcements"), QStringLiteral("announcement-dialog")}) {
                QWidget window;
                auto *layout = new QVBoxLayout(&window);
                layout->setContentsMargins(0, 0, 0, 0);
                auto *nav = new Navigator;
                layout->addWidget(nav);
                nav->setEnvironment(MyApp::_getLocaleFromLanguageCode(language), theme);
                nav->setBuilder(QStringLiteral("/login"),
                    [&signedIn](const QVariant &) { return new LoginScreen(signedIn); });
                nav->setBuilder(QStringLiteral("/register"),
                    [&signedIn](const QVariant &) { return new RegisterScreen(signedIn); });
                nav->setBuilder(QStringLiteral("/forgot"), [&signedIn](const QVariant &arg) {
                    return new ForgotPasswordScreen(signedIn, arg);
                });
                nav->setBuilder(QStringLiteral("/settings"), [&signedIn](const QVariant &) {
                    SettingsScreen::Options settings;
                    // Opens nothing and reports failure, so the settings page cannot start a
                    // browser during the run.
                    settings.urlLauncher = [](const QUrl &) { return false; };
                    return new SettingsScreen(signedIn, settings);
                });
                nav->setBuilder(QStringLiteral("/announcements"),
                    [&signedIn](const QVariant &) { return new AnnouncementsScreen(signedIn); });
                // The forms with errors: submitted nearly empty, scrolled to their end, with a
                // snack bar that stays clear of the buttons there.
                const bool errors = picture.endsWith(u"-errors");
                // "-errors" has seven characters, so "register-errors" becomes "register". Both
                // variants then share the same route and differ only in the steps after `show`.
                const QString screen = errors ? picture.chopped(7) : picture;
                // The two account forms are placed on top of the sign-in page, where a user comes
                // from.
                const bool account = screen == u"register" || screen == u"forgot";
                nav->push(account ? QStringLiteral("/login") : QStringLiteral("/dashboard"));
                // The two dialog pictures have no route of their own; their parent screen is
                // pushed here and the dialog is opened by a click further down. The password reset
                // gets an address as its argument, cut short to "demo@velmora" for the picture
                // with errors.
                if (picture == u"announcement-dialog")
                    nav->push(QStringLiteral("/announcements"));
                else if (picture == u"account-info-dialog")
                    nav->push(QStringLiteral("/settings"));
                else if (screen == u"forgot")
                    nav->push(QStringLiteral("/forgot"),
                        errors ? QStringLiteral("demo@velmora")
                               : QStringLiteral("demo@velmora.test"));
                else
                    nav->push(u'/' + screen);
                window.resize(windowSize);
                window.show();
                QApplication::setActiveWindow(&window);
                settle(400);
                if (picture == u"announcement-dialog") {
                    // The click signal is emitted directly, so no mouse position has to be worked
                    // out. An empty list opens no dialog, and the picture then shows the plain
                    // screen.
                    if (auto *list = window.findChild<QListWidget *>(QStringLiteral("noticeList"));
                        list && list->count() > 0)
                        Q_EMIT list->itemClicked(list->item(0));
                    // Lets the dialog finish opening; a shorter wait could catch it partly drawn.
                    settle(600);
                }
                if (picture == u"account-info-dialog") {
                    // Found by its object name, as the settings page holds several tiles of the
                    // same type.
                    if (auto *tile
                        = window.findChild<SettingsTile *>(QStringLiteral("account_infoTile")))
                        Q_EMIT tile->clicked();
                    settle(600);
                }
                if (errors) {
                    Page *page = nav->currentPage();
                    // The two forms name their buttons differently, so this picks both the button
                    // to press and the one to scroll to.
                    const bool registering = screen == u"register";
                    if (auto *submit = page->findChild<QPushButton *>(registering
                                ? QStringLiteral("registerButton")
                                : QStringLiteral("submitButton")))
                        submit->click();
                    // The error texts make the form taller. Scrolling before they are laid out
                    // would aim at the old position of the last button.
                    settle(50);
                    if (auto *scroll = page->findChild<QScrollArea *>())
                        scroll->ensureWidgetVisible(page->findChild<QWidget *>(registering
                                ? QStringLiteral("loginNowButton")
                                : QStringLiteral("backLoginButton")));
                    // Shown after the scrolling, so the picture has the final position of the
                    // buttons together with the message.
                    SnackBar::show(page, nav->l10n().t(QStringLiteral("network_unavailable")));
                    settle(100);
                }
                const QString name = picture + u'-' + language + u'-'
                    + (dark ? QStringLiteral("dark") : QStringLiteral("light"))
                    + QStringLiteral(".png");
                // `grab` renders the window with its child widgets, so a dialog appears in the
                // picture when it is one of them.
                if (!window.grab().save(out.filePath(name))) {
                    std::fprintf(stderr, "cannot write %s\n", qUtf8Printable(name));
                    return 1;
                }
                ++written;
            }
        }
    }
    // Reached only when every picture was written, since each failed save returns earlier.
    std::printf("%d pictures in %s\n", written, qUtf8Printable(out.path()));
    return 0;
}
