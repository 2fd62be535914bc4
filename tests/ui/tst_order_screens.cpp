// The order list, its details dialog and the details page against the test panel: amounts as
// the panel stores them (the total is already net of discount and balance), statuses and their
// colours, dates, and paying and cancelling from the dialog and from the page.

#include "shop_fixture.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

namespace {

// Trade number of the demo account's order that is still to be paid. The tests read its status
// straight from the panel: 0 while pending, 2 once cancelled.
const QString kPendingOrder = QStringLiteral("2024090820151300998877665");

// Builds an order with just the fields that the amount tests read, amounts in cents. An absent
// deduction is std::nullopt, which is not the same input as 0. The default status 3 is a completed
// order, so its details have no buttons.
V2BoardOrder order(double total, std::optional<double> discount, std::optional<double> balance,
    std::int64_t status = 3)
{
    V2BoardOrder o;
    o.tradeNo = QStringLiteral("T-1");
    o.totalAmount = total;
    o.discountAmount = discount;
    o.balanceAmount = balance;
    o.status = status;
    o.createdAt = 1709600820;
    return o;
}

// Orders the demo seed does not have: statuses outside the table and an order without a plan.
const QByteArray kOrderFixture = R"({"data": [
  {"trade_no": "A", "total_amount": 100, "status": 4, "created_at": 1709600820,
   "plan": {"id": 1, "name": "Basic"}},
  {"trade_no": "B", "total_amount": 100, "status": 7, "created_at": 1709600820, "plan": null},
  {"trade_no": "C", "total_amount": 100, "status": -1, "created_at": 0,
   "plan": {"id": 2, "name": "Premium Monthly"}}
]})";

} // namespace

// Each test works on its own ShopWindow, made in init() and destroyed in cleanup(), so cancelling
// the pending order in one test does not disturb another that expects it pending.
class TestOrderScreens : public QObject
{
    Q_OBJECT

    std::unique_ptr<ShopWindow> m_shop;
    // Valid only between init() and cleanup(). Qt Test runs a _data() function before init(), so
    // the data functions below must not call this.
    ShopWindow &shop() { return *m_shop; }

    QListWidget *list() { return shop().find<QListWidget>(QStringLiteral("orderList")); }
    // Null while there is no list or when the index is past its end.
    QWidget *row(int index)
    {
        auto *l = list();
        return l && index < l->count() ? l->itemWidget(l->item(index)) : nullptr;
    }
    // Text of the label with object name `part` inside a row. The row must exist, so wait for the
    // list to fill first; a label that is not there reads as an empty string.
    QString rowText(int index, const char *part)
    {
        auto *label = row(index)->findChild<QLabel *>(QString::fromLatin1(part));
        return label ? label->text() : QString();
    }
    // Position of an order in the provider's list, or -1. The tests use it as a row number too,
    // which holds as long as the list shows one row per order in the provider's sequence.
    int rowOf(const QString &tradeNo)
    {
        const auto &orders = shop().provider().orders();
        for (int i = 0; i < orders.size(); ++i) {
            if (orders.at(i).tradeNo == tradeNo)
                return i;
        }
        return -1;
    }
    // A failed QVERIFY returns from this helper only: the test is marked as failed, but its next
    // lines still run. The same goes for openPendingDialog().
    void click(QWidget *widget)
    {
        QVERIFY(widget);
        QTest::mouseClick(widget, Qt::LeftButton);
    }
    // Looked up afresh on every call, so tests can poll it both for the dialog opening and for it
    // going away.
    OrderDetailsDialog *dialog()
    {
        return shop().find<OrderDetailsDialog>(QStringLiteral("orderDetailsDialog"));
    }
    /// The demo account's order list, with the pending order's dialog open.
    void openPendingDialog()
    {
        QVERIFY(shop().signIn(kDemoEmail, kDemoPassword));
        shop().show({QStringLiteral("/dashboard"), QStringLiteral("/orders")});
        // The orders arrive asynchronously. Until all six rows are there, rowOf() could miss the
        // pending order or the row could not be made current.
        QTRY_VERIFY(list() && list()->count() == 6);
        const int index = rowOf(kPendingOrder);
        QVERIFY(index >= 0);
        // Return acts on the current row of the list, so focus and row are set before the key is
        // sent. This covers opening by keyboard; listRowsFromThePanel() opens a row with the
        // mouse.
        list()->setFocus();
        list()->setCurrentRow(index);
        QTest::keyClick(list(), Qt::Key_Return);
        QTRY_VERIFY(dialog());
    }

private Q_SLOTS:
    // Runs before every data row as well, not just once per test function. If the start fails
    // here, Qt Test skips the test body.
    void init()
    {
        m_shop = std::make_unique<ShopWindow>();
        QVERIFY(m_shop->start());
    }
    void cleanup() { m_shop.reset(); }

    // The "absent" column stands for an empty optional; "cents" is ignored in that row. Amounts
    // are divided by 100 and keep two decimals, and a minus sign goes after the currency mark:
    // -500 gives "¥-5.00".
    void fmtAmount_data()
    {
        QTest::addColumn<double>("cents");
        QTest::addColumn<bool>("absent");
        QTest::addColumn<QString>("text");
        QTest::newRow("cents") << 1999.0 << false << "¥19.99";
        QTest::newRow("whole, zeros kept") << 3000.0 << false << "¥30.00";
        QTest::newRow("absent") << 0.0 << true << "¥0.00";
        QTest::newRow("negative") << -500.0 << false << "¥-5.00";
        QTest::newRow("one cent") << 1.0 << false << "¥0.01";
    }
    void fmtAmount()
    {
        QFETCH(double, cents);
        QFETCH(bool, absent);
        QFETCH(QString, text);
        // The explicit optional is needed: std::nullopt and a plain double have no common type for
        // the conditional operator.
        QCOMPARE(
            OrderFormat::_fmtAmount(absent ? std::nullopt : std::optional<double>(cents)), text);
    }

    // The original amount is rebuilt by adding the deductions back to the stored total, while the
    // actual amount is that total unchanged.
    void amountLines_data()
    {
        QTest::addColumn<V2BoardOrder>("order");
        QTest::addColumn<QString>("original");
        QTest::addColumn<QString>("discount"); // empty: no line
        QTest::addColumn<QString>("balance"); // empty: no line
        QTest::addColumn<QString>("actual");
        QTest::newRow("no deductions") << order(3000, std::nullopt, std::nullopt) << "¥30.00"
                                       << ""
                                       << ""
                                       << "¥30.00";
        // A discount of 0 counts as no discount: its line is left out just as for an absent one.
        QTest::newRow("zero discount, absent balance") << order(3000, 0, std::nullopt) << "¥30.00"
                                                       << ""
                                                       << ""
                                                       << "¥30.00";
        // The panel stored 1500 after taking 500 off and 1000 from the balance.
        QTest::newRow("discount and balance") << order(1500, 500, 1000) << "¥30.00"
                                              << "¥5.00"
                                              << "¥10.00"
                                              << "¥15.00";
        // 0 + 1500 gives the original ¥15.00. A zero actual amount is still printed, unlike a zero
        // discount.
        QTest::newRow("paid wholly from the balance") << order(0, std::nullopt, 1500) << "¥15.00"
                                                      << ""
                                                      << "¥15.00"
                                                      << "¥0.00";
        // 1999 + 1 = 2000 cents: the single cent must survive in the discount line and carry the
        // original to a round ¥20.00.
        QTest::newRow("odd cents") << order(1999, 1, std::nullopt) << "¥20.00"
                                   << "¥0.01"
                                   << ""
                                   << "¥19.99";
    }
    void amountLines()
    {
        // The fetched variable hides the order() helper for the rest of this function.
        QFETCH(V2BoardOrder, order);
        QFETCH(QString, original);
        QFETCH(QString, discount);
        QFETCH(QString, balance);
        QFETCH(QString, actual);
        QCOMPARE(OrderFormat::originalAmount(order), original);
        QCOMPARE(OrderFormat::_calculateActualAmount(order), actual);

        // The details show exactly these lines, each right after its label.
        OrderDetailsView::Context context;
        // The expected labels below come from shop().english, so the view is given an English
        // locale.
        context.locale = QLocale(QLocale::English, QLocale::UnitedStates);
        OrderDetailsView view(order, OrderDetailsView::Host::Page, context);
        // A missing label gives a null QString, which compares equal to an empty one. That is how
        // the checks below express "no such line".
        const auto line = [&view](const char *name) {
            auto *label = view.details()->findChild<QLabel *>(QString::fromLatin1(name));
            return label ? label->text() : QString();
        };
        const auto &t = shop().english;
        QCOMPARE(line("originalAmount"), t.t(QStringLiteral("original_amount")) + original);
        QCOMPARE(line("discountAmount"),
            discount.isEmpty() ? QString() : t.t(QStringLiteral("discount_amount")) + discount);
        QCOMPARE(line("balanceDeduction"),
            balance.isEmpty() ? QString() : t.t(QStringLiteral("balance_deduction")) + balance);
        QCOMPARE(line("actualAmount"), t.t(QStringLiteral("actual_amount")) + actual);
        // The orders here all have status 3, and only a pending order can be paid or cancelled.
        QVERIFY(!view.buttons());
    }

    void dates_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        // The test runs in Asia/Shanghai (UTC+8, no daylight saving).
        QTest::newRow("epoch") << qint64(0) << "1970-01-01 08:00";
        // 01:07 UTC plus eight hours is 09:07; month, day and hour are padded to two digits.
        QTest::newRow("padded") << qint64(1709600820) << "2024-03-05 09:07";
        // This is 15:59:59 UTC, so 23:59:59 in Shanghai, the last second of the year there.
        // Seconds are dropped: rounding up would show 2024-01-01 00:00.
        QTest::newRow("before midnight UTC") << qint64(1704038399) << "2023-12-31 23:59";
    }
    void dates()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(OrderFormat::_fmtDate(seconds), text);
    }

    // Statuses 0 to 4 have their own key and one colour for both themes. Any value outside the
    // table, above or below, must reach the same fallback.
    void statuses_data()
    {
        QTest::addColumn<qint64>("status");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QColor>("light");
        QTest::addColumn<QColor>("dark");
        QTest::newRow("pending") << qint64(0) << "order_status_pending" << QColor(0xFF9800)
                                 << QColor(0xFF9800);
        QTest::newRow("processing")
            << qint64(1) << "order_status_processing" << QColor(0x2196F3) << QColor(0x2196F3);
        QTest::newRow("cancelled")
            << qint64(2) << "order_status_cancelled" << QColor(0xF44336) << QColor(0xF44336);
        QTest::newRow("completed")
            << qint64(3) << "order_status_completed" << QColor(0x4CAF50) << QColor(0x4CAF50);
        QTest::newRow("deducted") << qint64(4) << "order_status_deducted" << QColor(0x9E9E9E)
                                  << QColor(0x9E9E9E);
        // The fallback is the one colour that depends on the theme: dark on light, white on dark.
        QTest::newRow("seven") << qint64(7) << "unknown_status" << QColor::fromRgba(0xFF2A1030)
                               << QColor(Qt::white);
        QTest::newRow("minus one")
            << qint64(-1) << "unknown_status" << QColor::fromRgba(0xFF2A1030) << QColor(Qt::white);
    }
    void statuses()
    {
        QFETCH(qint64, status);
        QFETCH(QString, key);
        QFETCH(QColor, light);
        QFETCH(QColor, dark);
        // _statusText() returns a localization key, not the translated text; the list rows show
        // the translation.
        QCOMPARE(OrderFormat::_statusText(status), key);
        QCOMPARE(OrderFormat::_statusColor(status, false), light);
        QCOMPARE(OrderFormat::_statusColor(status, true), dark);
    }

    void listRowsFromThePanel()
    {
        QVERIFY(shop().signIn(kDemoEmail, kDemoPassword));
        TestPanel::Fault fixture;
        fixture.body = kOrderFixture;
        // Set before the page is shown, because opening it triggers the fetch that this body
        // answers.
        shop().panel().setFault(QStringLiteral("/user/order/fetch"), fixture);
        shop().show({QStringLiteral("/dashboard"), QStringLiteral("/orders")});
        // Fetched once per opening, then only followed.
        QTRY_VERIFY(list()->count() == 3);
        QCOMPARE(shop().requestsTo(QStringLiteral("/user/order/fetch")), 1);
        QCOMPARE(rowText(0, "orderTitle"), QStringLiteral("Basic"));
        QCOMPARE(rowText(1, "orderTitle"), shop().t("unknown_plan"));
        // Plan names are shown as the panel sent them.
        QCOMPARE(rowText(2, "orderTitle"), QStringLiteral("Premium Monthly"));
        QCOMPARE(rowText(0, "orderSubtitle"), QStringLiteral("2024-03-05 09:07"));
        QCOMPARE(rowText(0, "orderStatus"), shop().t("order_status_deducted"));
        QCOMPARE(rowText(1, "orderStatus"), shop().t("unknown_status"));
        // The style sheet is searched as text, so the row must write the colour in the same
        // "#ff9e9e9e" form, alpha first.
        QVERIFY(row(0)
                    ->findChild<QLabel *>(QStringLiteral("orderStatus"))
                    ->styleSheet()
                    .contains(QColor(0x9E9E9E).name(QColor::HexArgb)));

        // A plan-less order's details say "unknown"; a status other than 0 has no buttons.
        click(row(1));
        // Row 1 is order B, with a null plan and status 7, so one dialog covers both checks.
        QTRY_VERIFY(dialog());
        QCOMPARE(dialog()->findChild<QLabel *>(QStringLiteral("orderPlan"))->text(),
            shop().t("plan_label") + shop().t("unknown"));
        QVERIFY(!dialog()->view()->buttons());
        click(dialog()->findChild<QToolButton *>(QStringLiteral("closeDetailsButton")));
        QTRY_VERIFY(!dialog());
    }

    void emptyListSaysSo()
    {
        QVERIFY(
            shop().signIn(QStringLiteral("newbie@velmora.test"), QStringLiteral("newbie123456")));
        shop().show({QStringLiteral("/dashboard"), QStringLiteral("/orders")});
        QTRY_VERIFY(shop().requestsTo(QStringLiteral("/user/order/fetch")) == 1);
        // The request is counted before its answer has necessarily reached the page, so the notice
        // is waited for separately.
        QTRY_VERIFY(shop().find<QLabel>(QStringLiteral("noOrders"))->isVisible());
        QCOMPARE(shop().find<QLabel>(QStringLiteral("noOrders"))->text(), shop().t("no_orders"));
        // The list widget still exists when there are no orders; it is only hidden.
        QVERIFY(!list()->isVisible());
    }

    void cancelFromTheDialog()
    {
        openPendingDialog();
        QVERIFY(dialog()->view()->buttons());
        // The dialog is 0.6 of the window high.
        QVERIFY(qAbs(dialog()->panel()->height() - shop().window->height() * 6 / 10) <= 1);
        click(dialog()->view()->cancelButton());
        QTRY_VERIFY(!dialog());
        QTRY_COMPARE(shop().snack(), shop().t("order_cancelled"));
        // No polling needed: the success message appears only after the panel has answered the
        // cancel request.
        QCOMPARE(shop().panel().orderStatus(kPendingOrder), 2);
        // The list shows it cancelled at once, and its dialog offers no more "pay_order".
        QTRY_COMPARE(
            rowText(rowOf(kPendingOrder), "orderStatus"), shop().t("order_status_cancelled"));
        QVERIFY(!shop().find<QWidget>(QStringLiteral("progressSpinner")));
        // The row is looked up again instead of reusing an earlier index, since the list may have
        // been refilled after the cancel.
        list()->setCurrentRow(rowOf(kPendingOrder));
        QTest::keyClick(list(), Qt::Key_Return);
        QTRY_VERIFY(dialog());
        QVERIFY(!dialog()->view()->buttons());
    }

    void refusedCancelKeepsTheDialog()
    {
        openPendingDialog();
        TestPanel::Fault refuse;
        refuse.status = 500;
        refuse.body = R"({"message":"no"})";
        // Set only after the dialog is open, and on the cancel request alone, so signing in and
        // loading the orders work normally.
        shop().panel().setFault(QStringLiteral("/user/order/cancel"), refuse);
        click(dialog()->view()->cancelButton());
        // The user sees the app's own translated message, not the "no" from the panel's answer.
        QTRY_COMPARE(shop().snack(), shop().t("cancel_failed"));
        QVERIFY(dialog());
        // The spinner may outlast the message for a moment, so its removal is polled.
        QTRY_VERIFY(!shop().find<QWidget>(QStringLiteral("progressSpinner")));
    }

    void payFromTheDialog()
    {
        openPendingDialog();
        click(dialog()->view()->payButton());
        QTRY_VERIFY(shop().find<QPushButton>(QStringLiteral("paymentMethod_0")));
        // Method 1 answers with a code to scan.
        click(shop().find<QPushButton>(QStringLiteral("paymentMethod_0")));
        QTRY_COMPARE(shop().nav->currentRoute(), QStringLiteral("/payment_status"));
        // The dialog must already be gone when the route changes; it may not stay open above the
        // payment status page.
        QVERIFY(!dialog());
        auto *status = qobject_cast<PaymentStatusScreen *>(shop().nav->currentPage());
        QCOMPARE(status->arguments().tradeNo, kPendingOrder);
        QCOMPARE(status->arguments().type, 0);
        // Only the end of the payload is compared: it must lead to this very order, whatever comes
        // before the path.
        QVERIFY(status->arguments().payload.endsWith(QStringLiteral("/pay/") + kPendingOrder));
    }

    void failedCheckoutKeepsTheDialog()
    {
        openPendingDialog();
        TestPanel::Fault refuse;
        refuse.status = 500;
        refuse.body = R"({"message":"no"})";
        // Only the checkout fails. The payment methods still load, so the error comes after one
        // has been chosen.
        shop().panel().setFault(QStringLiteral("/user/order/checkout"), refuse);
        click(dialog()->view()->payButton());
        QTRY_VERIFY(shop().find<QPushButton>(QStringLiteral("paymentMethod_0")));
        click(shop().find<QPushButton>(QStringLiteral("paymentMethod_0")));
        QTRY_COMPARE(shop().snack(), shop().t("invoke_payment_failed"));
        QVERIFY(dialog());
        QCOMPARE(shop().nav->currentRoute(), QStringLiteral("/orders"));
    }

    void escapeClosesTheDialog()
    {
        openPendingDialog();
        QTest::keyClick(dialog(), Qt::Key_Escape);
        QTRY_VERIFY(!dialog());
        // Closing the dialog is not cancelling: the panel still has the order as pending.
        QCOMPARE(shop().panel().orderStatus(kPendingOrder), 0);
    }

    void detailsPageWithoutAnOrder()
    {
        QVERIFY(shop().signIn(kDemoEmail, kDemoPassword));
        // The route argument is a string where the page expects an order. It must show the notice
        // alone, without its app bar.
        shop().show({QStringLiteral("/dashboard"), QStringLiteral("/order_details")},
            QStringLiteral("not an order"));
        auto *notice = shop().find<QLabel>(QStringLiteral("noOrderData"));
        QVERIFY(notice);
        QCOMPARE(notice->text(), shop().t("no_order_data"));
        QVERIFY(!shop().find<QWidget>(QStringLiteral("orderDetailsAppBar")));
    }

    void detailsPageCancelsAndPays_data()
    {
        QTest::addColumn<bool>("pay");
        QTest::newRow("cancel goes back") << false;
        QTest::newRow("pay opens the status over it") << true;
    }
    void detailsPageCancelsAndPays()
    {
        QFETCH(bool, pay);
        QVERIFY(shop().signIn(kDemoEmail, kDemoPassword));
        // No order list is opened in this test, so the provider has to be filled explicitly before
        // rowOf() can find the order. waitFor() keeps the event loop running until the refresh is
        // done.
        QVERIFY(QCoro::waitFor(shop().provider().refreshOrders()));
        // A copy, so it stays valid when the provider replaces its orders after the cancel.
        const auto pending = shop().provider().orders().at(rowOf(kPendingOrder));
        shop().show({QStringLiteral("/dashboard"), QStringLiteral("/order_details")},
            QVariant::fromValue(pending));
        auto *page = qobject_cast<OrderDetailsScreen *>(shop().nav->currentPage());
        QVERIFY(page && page->view());
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("orderNo"))->text(),
            shop().t("order_no") + kPendingOrder);
        if (pay) {
            click(page->view()->payButton());
            QTRY_VERIFY(shop().find<QPushButton>(QStringLiteral("paymentMethod_2")));
            click(shop().find<QPushButton>(QStringLiteral("paymentMethod_2")));
            // The details page stays on the stack beneath the payment status, whereas the dialog
            // closes when payment starts.
            QTRY_COMPARE(shop().nav->routeStack(),
                QStringList({"/dashboard", "/order_details", "/payment_status"}));
        } else {
            click(page->view()->cancelButton());
            // Cancelling removes the details page, which leaves the dashboard on top.
            QTRY_COMPARE(shop().nav->routeStack(), QStringList({"/dashboard"}));
            QCOMPARE(shop().panel().orderStatus(kPendingOrder), 2);
            QTRY_COMPARE(shop().snack(), shop().t("order_cancelled"));
            // The provider's own copy must follow too, even with no order list open to show it.
            QTRY_COMPARE(shop().provider().orders().at(rowOf(kPendingOrder)).status, 2);
        }
    }
};

// The test class is declared in this source file, so its generated moc code has to be included
// after it.
QTEST_MAIN(TestOrderScreens)
#include "tst_order_screens.moc"
