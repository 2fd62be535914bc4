// The shop against the test panel: prices, the cycle grid and its one selection, plan content
// from HTML, the load error, every way the purchase can stop (no cycle, unpaid order listed or
// only known to the panel, declined confirmation, failed order, no payment methods, no method
// chosen, failed checkout, the screen closed mid-way) and one purchase end to end: cycle,
// confirmation, method, the payment page, the panel marks the order paid, success, and home to
// the dashboard with the new plan.

#include "l10n/plan_translations.h"
#include "screens/my_app.h"
#include "shop_fixture.h"
#include "theme/local_font_config.h"

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>

using namespace Qt::StringLiterals;

namespace {

// Clicks through the plan screen of a shop window wired to a test panel, then compares what the
// widgets show with what the panel was asked. A typical test sets an optional fault on a panel
// path, signs in, waits for the plan cards, and walks from cycle chip to buy button, confirmation
// dialog and payment-method sheet. Widgets are found by object name, so renaming one in the app
// breaks the lookups here. The tests share nothing but the one shop window, which is rebuilt
// around each of them.
const QString kNewbie = QStringLiteral("newbie@velmora.test");
const QString kNewbiePassword = QStringLiteral("newbie123456");

// Plans the panel would not hand out by itself: a private one with HTML content and three
// cycles, one without any price, and one whose "show" is missing.
const QByteArray kPlanFixture = R"({"data": [
  {"id": 11, "name": "Custom", "show": false, "transfer_enable": 100,
   "content": "<p>Fast &amp; <b>stable</b></p><ul><li>4K&nbsp;video</li></ul>",
   "month_price": 3000, "quarter_price": 1250, "half_year_price": 1999},
  {"id": 12, "name": "Free", "show": true, "content": "", "month_price": 0, "year_price": null},
  {"id": 13, "name": "Open", "transfer_enable": 5, "content": "## Plan\n- **Unlimited** devices",
   "onetime_price": 1205}
]})";

// Builds a fault that answers a path with a fixed status and body. The failed-load test passes
// `remaining` as 1, so that its retry reaches the panel's own plans; the others leave it at -1.
TestPanel::Fault respond(int status, const QByteArray &body, int remaining = -1)
{
    TestPanel::Fault fault;
    fault.kind = TestPanel::Fault::Kind::Respond;
    fault.status = status;
    fault.body = body;
    fault.remaining = remaining;
    return fault;
}

} // namespace

class TestPlanScreen : public QObject
{
    Q_OBJECT

    std::unique_ptr<ShopWindow> m_shop;
    // Dereferences without a check, so it may be used only between init() and cleanup().
    ShopWindow &shop() { return *m_shop; }

    PlanScreen *screen() { return shop().find<PlanScreen>(QStringLiteral("planScreen")); }
    // Looks the chip up anew on each call, so it stays usable after the grid is rebuilt. chip(11,
    // "month_price") searches for "cycleChip_11_month_price".
    QPushButton *chip(int planId, const char *key)
    {
        return shop().find<QPushButton>(
            QStringLiteral("cycleChip_%1_%2").arg(planId).arg(QString::fromLatin1(key)));
    }
    // The cards share one object name for their buttons, so the card is found first and the search
    // goes on inside it. A card that does not exist yet gives null, which lets openShop() poll
    // this.
    QPushButton *buyButton(int planId)
    {
        auto *card = shop().find<QWidget>(QStringLiteral("planCard_%1").arg(planId));
        return card ? card->findChild<QPushButton *>(QStringLiteral("placeOrderButton")) : nullptr;
    }
    // QVERIFY returns from the function it stands in, so this helper must stay void. It turns a
    // missing widget into a failed check instead of a click on null.
    void click(QWidget *widget)
    {
        QVERIFY(widget);
        QTest::mouseClick(widget, Qt::LeftButton);
    }
    /// Opens the shop signed in as `email` and waits for the plan cards.
    void openShop(const QString &email, const QString &password, int cardId)
    {
        QVERIFY(shop().signIn(email, password));
        // The dashboard lies beneath the shop, so closing the shop has a page to return to.
        shop().show({QStringLiteral("/dashboard"), QStringLiteral("/plans")});
        // `cardId` must be a plan the panel will really send: 11 under the plan fixture, 1 or 2
        // from the panel's own list. With any other id this wait times out.
        QTRY_VERIFY(buyButton(cardId));
        // The order list the guard reads is refreshed after the first frame.
        QTRY_VERIFY(shop().requestsTo(QStringLiteral("/user/order/fetch")) >= 1);
    }
    /// Chooses the cycle and confirms; the payment-method sheet follows.
    void buyUntilSheet(int planId, const char *key)
    {
        click(chip(planId, key));
        click(buyButton(planId));
        // The dialog opens some time after the click, hence the wait. This payButton belongs to
        // the confirmation, not to the payment page.
        QTRY_VERIFY(shop().find<QPushButton>(QStringLiteral("payButton")));
        // Does not wait for the sheet, because with an empty method list none opens. Callers wait
        // for what they expect.
        click(shop().find<QPushButton>(QStringLiteral("payButton")));
    }
    /// The panel's orders of `userId` in `status`.
    int panelOrders(int userId, int status)
    {
        // Reads the panel's own state, so it also counts orders the app has not heard of. Each
        // order adds 1 or 0, and one without a status reads as -1, so it cannot pass for an unpaid
        // order, status 0.
        int count = 0;
        for (const auto &order : shop().panel().state()["orders"])
            count += order.value("user_id", 0) == userId && order.value("status", -1) == status;
        return count;
    }

private Q_SLOTS:
    // QTest runs this before each test and each data row, so faults, orders and request counts
    // start afresh. The checks for exactly 0 or 1 requests depend on that.
    void init()
    {
        m_shop = std::make_unique<ShopWindow>();
        QVERIFY(m_shop->start());
    }
    void cleanup() { m_shop.reset(); }

    void formatPriceCents_data()
    {
        QTest::addColumn<qint64>("cents");
        QTest::addColumn<QString>("text");
        // QTest compares each value's type with its column, so the qint64 cast is needed: a plain
        // int would not match. The bare literal is stored as a QString.
        QTest::newRow("whole") << qint64(3000) << "30";
        QTest::newRow("one decimal") << qint64(1250) << "12.5";
        QTest::newRow("two decimals") << qint64(1999) << "19.99";
        // Only trailing zeros go: 1205 keeps its inner zero as 12.05, while 1250 shortens to 12.5.
        QTest::newRow("zero inside") << qint64(1205) << "12.05";
        QTest::newRow("half a unit") << qint64(50) << "0.5";
        // The remainder needs padding to two digits: 5 cents is 0.05, not 0.5, which is the row
        // above.
        QTest::newRow("five cents") << qint64(5) << "0.05";
        QTest::newRow("one cent") << qint64(1) << "0.01";
        QTest::newRow("ten cents") << qint64(10) << "0.1";
        // Seven digits guard against a default floating-point format, which keeps six and would
        // print 1.23457e+06.
        QTest::newRow("large") << qint64(123456700) << "1234567";
        QTest::newRow("zero") << qint64(0) << "0";
    }
    void formatPriceCents()
    {
        QFETCH(qint64, cents);
        QFETCH(QString, text);
        QCOMPARE(PlanScreen::_formatPriceCents(cents), text);
    }

    void cycleLabelsAndUnknownKey()
    {
        const AppLocalizations zh(QStringLiteral("zh"));
        // A known key gives the localized label; the key compared next has none and comes back
        // unchanged.
        QCOMPARE(PlanScreen::_getCycleDisplayName(QStringLiteral("half_year_price"), zh),
            zh.t(QStringLiteral("cycle_half_year")));
        QCOMPARE(PlanScreen::_getCycleDisplayName(QStringLiteral("reset_price"), zh),
            QStringLiteral("reset_price"));
        // Four prices are set and two survive: 0 and -5 are not above zero. Cycles left unset are
        // not offered either, and the yearly one comes before the one-time one.
        V2BoardPlan plan;
        plan.monthPrice = 0;
        plan.quarterPrice = -5;
        plan.yearPrice = 100;
        plan.onetimePrice = 7;
        const auto options = PlanScreen::_availableCycles(plan, zh);
        QCOMPARE(options.size(), 2);
        QCOMPARE(options.at(0).priceKey, QStringLiteral("year_price"));
        QCOMPARE(options.at(1).priceKey, QStringLiteral("onetime_price"));
        QCOMPARE(options.at(1).price, 7);
    }

    // The full-width "？" belongs to Chinese; beside other scripts it reads as " ?".
    void confirmationQuestionEndsInTheLanguagesMark_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("question");
        QTest::newRow("en") << "en"
                            << "Are you sure you want to subscribe to Basic - Monthly?";
        // Chinese translates the plan name as well, so "Basic" becomes 基础; the other rows keep it.
        QTest::newRow("zh") << "zh"
                            << "确定订阅 基础 - 月付？";
        QTest::newRow("th") << "th"
                            << "คุณต้องการสมัคร Basic - รายเดือน?";
        QTest::newRow("lo") << "lo"
                            << "ທ່ານຕ້ອງການສະໝັກ Basic - ລາຍເດືອນ?";
        QTest::newRow("vi") << "vi"
                            << "Bạn có chắc chắn muốn đăng ký Basic - Theo tháng?";
    }
    void confirmationQuestionEndsInTheLanguagesMark()
    {
        QFETCH(QString, language);
        QFETCH(QString, question);
        // The plan and cycle are the same for all rows; only the language changes, so a failing
        // row points to that language's text or ending.
        QCOMPARE(PlanScreen::confirmationQuestion(QStringLiteral("Basic"),
                     QStringLiteral("month_price"), AppLocalizations(language)),
            question);
    }

    void cardsShowBadgeTrafficContentAndGrid()
    {
        // Must be set before openShop(), because the plans are fetched when the screen is shown.
        shop().panel().setFault(QStringLiteral("/user/plan/fetch"), respond(200, kPlanFixture));
        openShop(kNewbie, kNewbiePassword, 11);

        // Three cycles: a row of two, then one chip in the left half only.
        auto *month = chip(11, "month_price");
        auto *quarter = chip(11, "quarter_price");
        auto *halfYear = chip(11, "half_year_price");
        // Stops here if a chip is missing; the geometry checks below would dereference null.
        QVERIFY(month && quarter && halfYear);
        QCOMPARE(month->text(), QStringLiteral("Monthly · ¥30"));
        // Takes what follows the first " · ", so only the price is checked and not the label: 1250
        // cents must read ¥12.5.
        QCOMPARE(quarter->text().section(QStringLiteral(" · "), 1), QStringLiteral("¥12.5"));
        QCOMPARE(halfYear->text().section(QStringLiteral(" · "), 1), QStringLiteral("¥19.99"));
        QCOMPARE(month->y(), quarter->y());
        // Positions are relative to the parent widget, so these checks need the chips to stay
        // siblings. The second row starts at least 8 pixels under the first; more is allowed.
        QVERIFY(halfYear->y() >= month->y() + month->height() + 8);
        QCOMPARE(halfYear->x(), month->x());
        // An odd last chip must not stretch over the whole row: it keeps the width of the chip
        // above it.
        QCOMPARE(halfYear->width(), month->width());
        QCOMPARE(quarter->x() - (month->x() + month->width()), 8);

        auto *custom = shop().find<QWidget>(QStringLiteral("planCard_11"));
        auto *open = shop().find<QWidget>(QStringLiteral("planCard_13"));
        auto *free = shop().find<QWidget>(QStringLiteral("planCard_12"));
        QVERIFY(custom->findChild<QLabel *>(QStringLiteral("privateBadge")));
        QCOMPARE(custom->findChild<QLabel *>(QStringLiteral("privateBadge"))->text(),
            shop().t("private_plan"));
        // In Chinese the badge says the fixed text as it stands.
        QCOMPARE(AppLocalizations(QStringLiteral("zh")).t(QStringLiteral("private_plan")),
            u"私人定制"_s);
        // Plan 13 has no "show" field at all and gets no badge, so a missing value counts as
        // public. Only an explicit false, as in plan 11, makes a plan private.
        QVERIFY(!open->findChild<QLabel *>(QStringLiteral("privateBadge")));
        QVERIFY(!free->findChild<QLabel *>(QStringLiteral("privateBadge")));
        QVERIFY(custom->findChild<QLabel *>(QStringLiteral("planTraffic"))
                    ->text()
                    .endsWith(QStringLiteral(": 100GB")));
        // Plan 12 carries no transfer_enable, and the line is left out rather than shown as zero.
        QVERIFY(!free->findChild<QLabel *>(QStringLiteral("planTraffic")));

        // Panel content is shown as plain text, never as markup.
        QCOMPARE(custom->findChild<QLabel *>(QStringLiteral("planContent"))->text(),
            QStringLiteral("Fast & stable\n4K video"));
        // Markdown is reduced too: the heading marks and the stars go, and the list dash becomes a
        // bullet.
        QCOMPARE(open->findChild<QLabel *>(QStringLiteral("planContent"))->text(),
            QStringLiteral("Plan\n• Unlimited devices"));
        // Empty content creates no label, so the card has no blank gap to explain.
        QVERIFY(!free->findChild<QLabel *>(QStringLiteral("planContent")));

        // No price above zero: no chips and a disabled button.
        QVERIFY(!free->findChild<QPushButton *>(QStringLiteral("cycleChip_12_month_price")));
        QVERIFY(!buyButton(12)->isEnabled());
        // Enabled although no cycle is chosen yet: the button depends on whether the plan has
        // something to sell. The missing choice is answered on click.
        QVERIFY(buyButton(13)->isEnabled());
    }

    void oneSelectionOnTheWholeScreen()
    {
        shop().panel().setFault(QStringLiteral("/user/plan/fetch"), respond(200, kPlanFixture));
        openShop(kNewbie, kNewbiePassword, 11);
        click(chip(11, "quarter_price"));
        QVERIFY(chip(11, "quarter_price")->isChecked());
        click(chip(13, "onetime_price"));
        // Chips on different cards exclude each other: choosing one for plan 13 has cleared the
        // one for plan 11.
        QVERIFY(!chip(11, "quarter_price")->isChecked());
        QVERIFY(chip(13, "onetime_price")->isChecked());
        // Tapping the chosen chip again keeps it chosen.
        click(chip(13, "onetime_price"));
        QVERIFY(chip(13, "onetime_price")->isChecked());
        QCOMPARE(screen()->selection().size(), 1);

        // The other plan's button asks for a cycle of its own and creates nothing.
        click(buyButton(11));
        QTRY_COMPARE(shop().snack(), shop().t("select_cycle_first"));
        // The purchase stops before the confirmation, not after it.
        QVERIFY(!shop().find<QWidget>(QStringLiteral("dialog")));
        // The selection survives a reload.
        QTest::keyClick(screen(), Qt::Key_F5);
        // Waits for the chip to exist first, since the next line dereferences it and a reload may
        // be rebuilding the grid.
        QTRY_VERIFY(chip(13, "onetime_price"));
        QTRY_VERIFY(chip(13, "onetime_price")->isChecked());
        QCOMPARE(shop().requestsTo(QStringLiteral("/user/order/save")), 0);
    }

    void failedLoadShowsErrorAndRetryRecovers()
    {
        // Signs in and shows the routes by hand, because openShop() would wait for a card that
        // cannot appear.
        QVERIFY(shop().signIn(kNewbie, kNewbiePassword));
        // The fault answers one request only and is set before the screen loads. The panel's
        // "boom" is not passed on to the user: the label ends in the server_unreachable text.
        shop().panel().setFault(
            QStringLiteral("/user/plan/fetch"), respond(500, R"({"message":"boom"})", 1));
        shop().show({QStringLiteral("/dashboard"), QStringLiteral("/plans")});
        QTRY_VERIFY(!screen()->errorText().isEmpty());
        // errorText() starts with a fixed Chinese prefix even though the shop runs in English
        // here. The label compared below holds the localized wording, so the two must not be mixed
        // up.
        QVERIFY(screen()->errorText().startsWith(u"加载失败: "_s));
        auto *error = shop().find<QLabel>(QStringLiteral("planError"));
        QTRY_VERIFY(error->isVisible());
        // Shown wholly in the screen's language.
        QCOMPARE(error->text(),
            shop().t("error_load_failed") + QStringLiteral(": ") + shop().t("server_unreachable"));
        click(shop().find<QPushButton>(QStringLiteral("retryButton")));
        // Card 1 comes from the panel's own list, which proves that the retry fetched again.
        QTRY_VERIFY(buyButton(1));
        QVERIFY(screen()->errorText().isEmpty());
        // `error` was found before the retry, so the label has to survive a reload and be hidden,
        // not deleted.
        QVERIFY(!error->isVisible());
    }

    void emptyPlanListShowsNoPlans()
    {
        QVERIFY(shop().signIn(kNewbie, kNewbiePassword));
        // An empty list with status 200 is a successful load, so the screen shows its own notice
        // and not the load error.
        shop().panel().setFault(QStringLiteral("/user/plan/fetch"), respond(200, R"({"data":[]})"));
        shop().show({QStringLiteral("/dashboard"), QStringLiteral("/plans")});
        QTRY_VERIFY(shop().find<QLabel>(QStringLiteral("noPlans")));
        QCOMPARE(shop().find<QLabel>(QStringLiteral("noPlans"))->text(), shop().t("no_plans"));
    }

    void pendingOrderLeadsToOrdersInstead()
    {
        // The demo account has an unpaid order.
        openShop(kDemoEmail, kDemoPassword, 1);
        // The guard reads the provider's list. Clicking before the list is filled would let the
        // purchase go on to the confirmation.
        QTRY_VERIFY(!shop().provider().orders().isEmpty());
        click(chip(1, "month_price"));
        click(buyButton(1));
        QTRY_VERIFY(shop().find<QPushButton>(QStringLiteral("goToOrdersButton")));
        QCOMPARE(shop().find<QLabel>(QStringLiteral("dialogTitle"))->text(),
            shop().t("pending_order_title"));
        // The pending-order dialog replaces the confirmation; the two must not both appear.
        QVERIFY(!shop().find<QPushButton>(QStringLiteral("payButton")));
        click(shop().find<QPushButton>(QStringLiteral("goToOrdersButton")));
        QTRY_COMPARE(shop().nav->currentRoute(), QStringLiteral("/orders"));
        QCOMPARE(shop().requestsTo(QStringLiteral("/user/order/save")), 0);
    }

    void declinedConfirmationCreatesNoOrder_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("cancel button") << false;
        QTest::newRow("escape") << true;
    }
    void declinedConfirmationCreatesNoOrder()
    {
        QFETCH(bool, escape);
        openShop(kNewbie, kNewbiePassword, 2);
        click(chip(2, "quarter_price"));
        click(buyButton(2));
        QTRY_VERIFY(shop().find<QPushButton>(QStringLiteral("payButton")));
        // Copied while the dialog is open, because closing it may take the label away.
        const QString message = shop().find<QLabel>(QStringLiteral("dialogMessage"))->text();
        QCOMPARE(message,
            shop().t("confirm_subscription_message") + QStringLiteral(" Premium - ")
                + shop().t("cycle_quarter") + QStringLiteral("?"));
        if (escape)
            QTest::keyClick(shop().find<QWidget>(QStringLiteral("dialog")), Qt::Key_Escape);
        else
            click(shop().find<QPushButton>(QStringLiteral("cancelButton")));
        QTRY_VERIFY(!shop().find<QWidget>(QStringLiteral("dialog")));
        // Gives a wrongly sent order time to reach the panel. Without the pause the zero below
        // could be read too early and pass.
        QTest::qWait(50);
        QCOMPARE(shop().requestsTo(QStringLiteral("/user/order/save")), 0);
    }

    void enterConfirms()
    {
        openShop(kNewbie, kNewbiePassword, 2);
        click(chip(2, "month_price"));
        click(buyButton(2));
        QTRY_VERIFY(shop().find<QPushButton>(QStringLiteral("payButton")));
        // The key goes to whatever has the focus, so it must not be sent before the button has it.
        QTRY_VERIFY(shop().find<QPushButton>(QStringLiteral("payButton"))->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(shop().find<QWidget>(QStringLiteral("bottomSheet")));
        // The order waits for the method.
        QCOMPARE(shop().requestsTo(QStringLiteral("/user/order/save")), 0);
    }

    void purchaseStopsWithItsMessage_data()
    {
        QTest::addColumn<QString>("faultPath");
        QTest::addColumn<QByteArray>("faultBody");
        QTest::addColumn<int>("faultStatus");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("detail"); // after the message and ": ", when not empty
        // Counts requests to the save path, refused ones included. A value above 0 also tells the
        // test that the sheet opens and a method has to be clicked.
        QTest::addColumn<int>("ordersSaved");
        // The panel's reason comes with the failure.
        QTest::newRow("order refused")
            << "/user/order/save" << QByteArray(R"({"message":"This plan is sold out"})") << 500
            << "create_order_failed"
            << "This plan is sold out" << 1;
        // Status 200 alone is not success: without a trade number there is nothing to check out,
        // and the detail names the field that could not be read.
        QTest::newRow("order answered without a trade number")
            << "/user/order/save" << QByteArray(R"({"data":null})") << 200 << "create_order_failed"
            << "The server's answer could not be read: data" << 1;
        // Nothing is ordered before a method is chosen.
        QTest::newRow("no payment methods")
            << "/user/order/getPaymentMethod" << QByteArray(R"({"data":[]})") << 200
            << "no_payment_methods"
            << "" << 0;
        // An order whose checkout failed is cancelled again, not left to block the next one.
        QTest::newRow("checkout refused")
            << "/user/order/checkout" << QByteArray(R"({"message":"no"})") << 500
            << "invoke_payment_failed"
            << "" << 1;
    }
    void purchaseStopsWithItsMessage()
    {
        QFETCH(QString, faultPath);
        QFETCH(QByteArray, faultBody);
        QFETCH(int, faultStatus);
        QFETCH(QString, message);
        QFETCH(QString, detail);
        QFETCH(int, ordersSaved);
        openShop(kNewbie, kNewbiePassword, 2);
        // Set after the shop is open, so only the purchase meets it.
        shop().panel().setFault(faultPath, respond(faultStatus, faultBody));
        buyUntilSheet(2, "month_price");
        // With no methods to offer no sheet opens, so there is no row to click and the message
        // comes straight after the confirmation.
        if (ordersSaved > 0) {
            QTRY_VERIFY(shop().find<QPushButton>(QStringLiteral("paymentMethod_0")));
            click(shop().find<QPushButton>(QStringLiteral("paymentMethod_0")));
        }
        const QString text = shop().t(message.toLatin1().constData());
        // With a detail the text is joined, as in the create_order_failed text followed by ": This
        // plan is sold out".
        QTRY_COMPARE(
            shop().snack(), detail.isEmpty() ? text : text + QStringLiteral(": ") + detail);
        // The spinner has gone and the shop stays.
        QTRY_VERIFY(!shop().find<QWidget>(QStringLiteral("progressSpinner")));
        QCOMPARE(shop().nav->currentRoute(), QStringLiteral("/plans"));
        // An exact count, so it also shows that a refused order is not sent a second time.
        QCOMPARE(shop().requestsTo(QStringLiteral("/user/order/save")), ordersSaved);
        // Nothing is left unpaid, and the provider's list knows it.
        QCOMPARE(panelOrders(2, 0), 0);
        // The guard reads this list, so a stale unpaid entry would block the next purchase even
        // with the panel clear.
        for (const auto &order : shop().provider().orders())
            QVERIFY(order.status != 0);
    }

    void sheetClosedWithoutChoiceCreatesNoOrder()
    {
        openShop(kNewbie, kNewbiePassword, 2);
        buyUntilSheet(2, "month_price");
        QTRY_VERIFY(shop().find<QWidget>(QStringLiteral("bottomSheet")));
        // Rows carry the method's picture, the localized name and its order.
        auto *stripe = shop().find<QPushButton>(QStringLiteral("paymentMethod_2"));
        QCOMPARE(stripe->text(),
            PlanLocalizer::localizePaymentMethod(
                QLocale(QLocale::English), QStringLiteral("Stripe Credit Card")));
        QCOMPARE(stripe->property("paymentIcon").toString(), QStringLiteral("stripe"));
        // Escape closes the sheet like a dialog, and it counts as changing one's mind: no message
        // follows.
        QTest::keyClick(shop().find<QWidget>(QStringLiteral("bottomSheet")), Qt::Key_Escape);
        QTRY_VERIFY(!shop().find<QWidget>(QStringLiteral("bottomSheet")));
        QTest::qWait(50);
        QVERIFY(shop().snack().isEmpty());
        QCOMPARE(shop().requestsTo(QStringLiteral("/user/order/save")), 0);
        QCOMPARE(panelOrders(2, 0), 0);
        QCOMPARE(shop().nav->currentRoute(), QStringLiteral("/plans"));
        // So the next purchase goes through.
        buyUntilSheet(2, "month_price");
        QTRY_VERIFY(shop().find<QPushButton>(QStringLiteral("paymentMethod_2")));
        click(shop().find<QPushButton>(QStringLiteral("paymentMethod_2")));
        QTRY_COMPARE(shop().nav->currentRoute(), QStringLiteral("/payment_status"));
    }

    // An unpaid order blocks a new one. Listed, the guard finds it before anything is asked; not
    // listed (left by an earlier run or another device), the panel's refusal tells, in the
    // panel's words. Either way the dialog cancels it or leads to the orders.
    void unpaidOrderDialogCancelsOrLeadsToOrders_data()
    {
        QTest::addColumn<bool>("listed");
        QTest::addColumn<bool>("cancel");
        // There is no row for a listed order that leads to the orders, as
        // pendingOrderLeadsToOrdersInstead() covers it with the demo account.
        QTest::newRow("listed, cancel it") << true << true;
        QTest::newRow("known to the panel only, cancel it") << false << true;
        QTest::newRow("known to the panel only, go to orders") << false << false;
    }
    void unpaidOrderDialogCancelsOrLeadsToOrders()
    {
        QFETCH(bool, listed);
        QFETCH(bool, cancel);
        openShop(kNewbie, kNewbiePassword, 2);
        // An order of the account, made behind the shop's back.
        QVERIFY(
            QCoro::waitFor(shop().provider().createPlanOrder(QStringLiteral("month_price"), 1)));
        // Creating the order does not put it in the provider's list; the refresh does. The rows
        // that are not listed depend on this difference.
        if (listed)
            QVERIFY(QCoro::waitFor(shop().provider().refreshOrders()));
        QCOMPARE(panelOrders(2, 0), 1);
        // The order made above already counts as a save request, so the later check is relative to
        // this number.
        const int saved = shop().requestsTo(QStringLiteral("/user/order/save"));

        click(chip(2, "month_price"));
        click(buyButton(2));
        // With nothing listed the guard lets the purchase pass, and the panel can refuse only when
        // the order is sent, after a method is chosen.
        if (!listed) {
            QTRY_VERIFY(shop().find<QPushButton>(QStringLiteral("payButton")));
            click(shop().find<QPushButton>(QStringLiteral("payButton")));
            QTRY_VERIFY(shop().find<QPushButton>(QStringLiteral("paymentMethod_0")));
            click(shop().find<QPushButton>(QStringLiteral("paymentMethod_0")));
        }
        QTRY_VERIFY(shop().find<QPushButton>(QStringLiteral("cancelPendingOrderButton")));
        QCOMPARE(shop().find<QLabel>(QStringLiteral("dialogTitle"))->text(),
            shop().t("pending_order_title"));
        // The app's own text is localized, while the panel's refusal is shown as it came, in
        // Chinese even in an English shop.
        QCOMPARE(shop().find<QLabel>(QStringLiteral("dialogMessage"))->text(),
            listed ? shop().t("pending_order_content")
                   : QStringLiteral("您有未付款或开通中的订单，请稍后再试或将其取消"));
        // A listed order stops the purchase before any request; an unlisted one costs exactly one
        // refused save.
        QCOMPARE(shop().requestsTo(QStringLiteral("/user/order/save")), saved + (listed ? 0 : 1));
        QVERIFY(shop().snack().isEmpty());

        if (!cancel) {
            click(shop().find<QPushButton>(QStringLiteral("goToOrdersButton")));
            QTRY_COMPARE(shop().nav->currentRoute(), QStringLiteral("/orders"));
            // Going to the orders decides nothing: the order is still unpaid.
            QCOMPARE(panelOrders(2, 0), 1);
            return;
        }
        click(shop().find<QPushButton>(QStringLiteral("cancelPendingOrderButton")));
        QTRY_COMPARE(shop().snack(), shop().t("order_cancelled"));
        QCOMPARE(panelOrders(2, 0), 0);
        QTRY_VERIFY(!shop().find<QWidget>(QStringLiteral("progressSpinner")));
        // A cancelled order stays in the list with status 2, so the guard must look at the status
        // and not at whether the list is empty.
        QCOMPARE(shop().provider().orders().size(), 1);
        QCOMPARE(shop().provider().orders().first().status, 2);
        // The way is clear: the next purchase reaches its payment page.
        buyUntilSheet(2, "month_price");
        QTRY_VERIFY(shop().find<QPushButton>(QStringLiteral("paymentMethod_2")));
        click(shop().find<QPushButton>(QStringLiteral("paymentMethod_2")));
        QTRY_COMPARE(shop().nav->currentRoute(), QStringLiteral("/payment_status"));
        // One unpaid order again, and it is the new one, as the old one is cancelled.
        QCOMPARE(panelOrders(2, 0), 1);
    }

    void screenClosedWhileOrderIsCreated()
    {
        openShop(kNewbie, kNewbiePassword, 2);
        // Holds back the answer to the save request, which leaves time to close the screen while
        // it is under way.
        TestPanel::Fault slow;
        slow.kind = TestPanel::Fault::Kind::Delay;
        slow.delayMs = 300;
        shop().panel().setFault(QStringLiteral("/user/order/save"), slow);
        buyUntilSheet(2, "month_price");
        QTRY_VERIFY(shop().find<QPushButton>(QStringLiteral("paymentMethod_2")));
        click(shop().find<QPushButton>(QStringLiteral("paymentMethod_2")));
        // The spinner shows that the purchase is running. Popping the page sooner would not test a
        // late answer.
        QTRY_VERIFY(shop().find<QWidget>(QStringLiteral("progressSpinner")));
        shop().nav->pop();
        QTRY_COMPARE(shop().nav->currentRoute(), QStringLiteral("/dashboard"));
        // The order arrives after the shop has gone: no spinner is left behind, no checkout.
        QTRY_VERIFY_WITH_TIMEOUT(!shop().find<QWidget>(QStringLiteral("progressSpinner")), 3000);
        // 400 ms outlasts the 300 ms delay, so a checkout started by the late answer would show in
        // the count below.
        QTest::qWait(400);
        QCOMPARE(shop().requestsTo(QStringLiteral("/user/order/checkout")), 0);
        QCOMPARE(shop().nav->currentRoute(), QStringLiteral("/dashboard"));
    }

    void buyPlanEndToEnd()
    {
        openShop(kNewbie, kNewbiePassword, 2);
        // If the account had Premium already, the plan check at the end would prove nothing.
        QVERIFY(!shop().provider().user()->planName.contains(QStringLiteral("Premium")));
        buyUntilSheet(2, "month_price");
        QTRY_VERIFY(shop().find<QPushButton>(QStringLiteral("paymentMethod_2")));
        click(shop().find<QPushButton>(QStringLiteral("paymentMethod_2")));

        QTRY_COMPARE(shop().nav->currentRoute(), QStringLiteral("/payment_status"));
        // The payment page is pushed on top of the shop and does not replace it.
        QCOMPARE(
            shop().nav->routeStack(), QStringList({"/dashboard", "/plans", "/payment_status"}));
        auto *status = qobject_cast<PaymentStatusScreen *>(shop().nav->currentPage());
        QVERIFY(status);
        // Kept as the link between the page, the payment address, the order label and the panel's
        // record.
        const QString tradeNo = status->arguments().tradeNo;
        QVERIFY(!tradeNo.isEmpty());
        QCOMPARE(status->arguments().type, 1);

        // What the panel was asked: the plan and its period, then the chosen method.
        const auto save = shop().panel().lastRequest(QStringLiteral("/user/order/save"));
        QVERIFY(save);
        const auto saveBody = nlohmann::json::parse(save->body.toStdString());
        // The fallback 0 turns a missing field into a failed comparison instead of an exception.
        QCOMPARE(saveBody.value("plan_id", 0), 2);
        QCOMPARE(saveBody.value("period", std::string()), std::string("month_price"));
        const auto checkout = shop().panel().lastRequest(QStringLiteral("/user/order/checkout"));
        QVERIFY(checkout);
        // The third row, paymentMethod_2, must send the method's own id, 3, and not its position
        // in the list.
        QCOMPARE(nlohmann::json::parse(checkout->body.toStdString()).value("method", 0), 3);

        // The payment page opens once, in the browser.
        QTRY_COMPARE(shop().launched.size(), 1);
        QCOMPARE(shop().launched.first().url,
            QUrl(shop().panel().rootUrl().toString() + QStringLiteral("/pay/") + tradeNo));
        QCOMPARE(shop().launched.first().mode, LaunchMode::ExternalApplication);
        QVERIFY(shop().find<QLabel>(QStringLiteral("orderNumber"))->text().endsWith(tradeNo));
        QVERIFY(shop().find<QLabel>(QStringLiteral("payLinkHint"))->isVisible());

        // The payment provider reports back; the next poll sees it.
        QVERIFY(shop().panel().markOrderPaid(tradeNo));
        // Nothing tells the page directly; it learns of the payment by polling, hence the wait.
        QTRY_VERIFY(status->isPaid());
        // Polling must end with success, or the page would go on asking about a settled order.
        QVERIFY(!status->isPolling());
        QTRY_COMPARE(shop().snack(), shop().t("pay_success"));
        auto *home = shop().find<QPushButton>(QStringLiteral("backHomeButton"));
        QTRY_VERIFY(home->isVisible());
        QVERIFY(shop().find<QLabel>(QStringLiteral("paySuccessText"))->isVisible());

        // Going home leaves only the dashboard on the stack, so `status` and `home` must not be
        // used after this click.
        click(home);
        QTRY_COMPARE(shop().nav->routeStack(), QStringList({"/dashboard"}));
        // Read without waiting: the account must be refreshed by the time the dashboard is back.
        // Only the label below is given time to follow.
        QCOMPARE(shop().provider().user()->planId, 2);
        QCOMPARE(shop().provider().user()->planName, QStringLiteral("Premium"));
        QTRY_COMPARE(
            shop().find<QLabel>(QStringLiteral("planName"))->text(), QStringLiteral("Premium"));
        QVERIFY(!shop().provider().nodes().isEmpty());
    }

    // The unpaid-order dialog in the window's fonts and theme: Thai and Lao wrap to more lines
    // at the dialog's width than their size hint holds, and every line still shows.
    void unpaidOrderDialogShowsItsWholeMessage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("th") << "th";
        QTest::newRow("lo") << "lo";
        QTest::newRow("en") << "en";
    }
    void unpaidOrderDialogShowsItsWholeMessage()
    {
        QFETCH(QString, language);
        const QFont font = QApplication::font();
        const QPalette palette = QApplication::palette();
        // Font, palette and style sheet belong to the whole application and would leak into later
        // tests. The guard also runs when a failed check returns early.
        const auto restore = qScopeGuard([&] {
            qApp->setStyleSheet(QString());
            QApplication::setFont(font);
            QApplication::setPalette(palette);
        });
        LocalFontConfig::registerFonts();
        const Theme &theme = AppTheme::light(language);
        MyApp::applyTheme(theme);
        openShop(kDemoEmail, kDemoPassword, 1);
        QTRY_VERIFY(!shop().provider().orders().isEmpty());
        // The language changes only after the shop is open; refreshAll() then brings the pages
        // into it, so the chip has to be looked up again.
        shop().nav->setEnvironment(MyApp::_getLocaleFromLanguageCode(language), theme);
        shop().nav->refreshAll();
        QTRY_VERIFY(chip(1, "month_price"));
        click(chip(1, "month_price"));
        click(buyButton(1));
        QTRY_VERIFY(shop().find<QPushButton>(QStringLiteral("cancelPendingOrderButton")));
        auto *message = shop().find<QLabel>(QStringLiteral("dialogMessage"));
        QCOMPARE(
            message->text(), AppLocalizations(language).t(QStringLiteral("pending_order_content")));
        // heightForWidth() gives the height the wrapped text needs at the label's real width. A
        // label 40 pixels high that needs 60 would lose lines and fail as "40 of 60 pixels shown".
        QVERIFY2(message->height() >= message->heightForWidth(message->width()),
            qPrintable(QStringLiteral("%1 of %2 pixels shown")
                           .arg(message->height())
                           .arg(message->heightForWidth(message->width()))));
    }
};

// Supplies main() with a QApplication. The include below is needed because a class with Q_OBJECT
// is defined in this .cpp.
QTEST_MAIN(TestPlanScreen)
#include "tst_plan_screen.moc"
