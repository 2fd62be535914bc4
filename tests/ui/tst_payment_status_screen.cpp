// The payment status screen against the test panel: its route argument, the one automatic launch
// and the launcher's fallbacks, a link no browser opened shown to copy and scan, the QR code of a
// code to scan (decoded back with zbar), the poll with at most one request waiting, "i_paid"
// always answered, the check when the window comes back to the front, cancel, "back_home"
// through a deep stack, and no request once the screen has gone.

#include "shop_fixture.h"

#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <zbar.h>

using namespace zbar;

namespace {

// Orders of the demo account.
const QString kPendingOrder = QStringLiteral("2024090820151300998877665");
const QString kCancelledOrder = QStringLiteral("2024082009301598765432109");
const QString kCompletedOrder = QStringLiteral("2024081512000012345678901");
const QString kCheckPath = QStringLiteral("/user/order/check");

// The type is a QVariant so that a test can pass an int, a double, a text or a 64-bit number and
// see how the screen reads each.
QVariantMap args(const QString &tradeNo, const QString &payload, const QVariant &type)
{
    return {{QStringLiteral("tradeNo"), tradeNo}, {QStringLiteral("payload"), payload},
        {QStringLiteral("type"), type}};
}

/// The QR codes zbar finds in `picture`, as text.
QStringList decodeQr(const QImage &picture)
{
    // This gives one byte of brightness per pixel, the layout the scanner is told to expect below.
    const QImage gray = picture.convertToFormat(QImage::Format_Grayscale8);
    QByteArray pixels;
    // Rows of a QImage are padded to a multiple of four bytes, while zbar expects them packed. A
    // row 201 pixels wide takes 204 bytes, so copying the whole buffer at once would shift each
    // row by three more bytes and skew the picture.
    for (int y = 0; y < gray.height(); ++y)
        pixels.append(reinterpret_cast<const char *>(gray.constScanLine(y)), gray.width());
    zbar_image_scanner_t *scanner = zbar_image_scanner_create();
    // ZBAR_NONE addresses every symbology: all are switched off first and QR is switched on after
    // that. In the reverse order QR would be off as well, and without this line a chance match of
    // another barcode type could add an entry to the result.
    zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
    zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
    zbar_image_t *image = zbar_image_create();
    zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(
        image, static_cast<unsigned>(gray.width()), static_cast<unsigned>(gray.height()));
    // With no cleanup handler zbar neither copies nor frees the bytes. They stay owned by
    // `pixels`, which must outlive the image and must not change until the scan is over.
    zbar_image_set_data(
        image, pixels.constData(), static_cast<unsigned long>(pixels.size()), nullptr);
    QStringList found;
    // The scan returns the number of symbols, 0 for none and -1 on an error. The last two both
    // leave the list empty, so a caller that compares with a list of one text fails in either
    // case.
    if (zbar_scan_image(scanner, image) > 0) {
        for (const zbar_symbol_t *symbol = zbar_image_first_symbol(image); symbol;
             symbol = zbar_symbol_next(symbol))
            found.append(QString::fromUtf8(zbar_symbol_get_data(symbol)));
    }
    // The symbols belong to the image and the scanner, so their texts have been copied into
    // `found` before these two calls.
    zbar_image_destroy(image);
    zbar_image_scanner_destroy(scanner);
    return found;
}

} // namespace

// Each test, and each row of a data table, runs against its own ShopWindow. A test usually sets
// the launcher's answers or the poll interval, opens the screen with openStatus(), and then
// compares what the panel was asked, what was launched and copied, and what the widgets show.
// Waiting is done with QTRY macros, since checks are answered through the event loop; where
// something must not happen, a fixed wait comes before the count.
class TestPaymentStatusScreen : public QObject
{
    Q_OBJECT

    std::unique_ptr<ShopWindow> m_shop;
    // Valid between init() and cleanup(); outside them the pointer is empty.
    ShopWindow &shop() { return *m_shop; }
    // Looks the screen up anew at each call. Tests must not keep the pointer across a route
    // change, and a null result is how a test sees that the screen has gone.
    PaymentStatusScreen *screen()
    {
        return shop().find<PaymentStatusScreen>(QStringLiteral("paymentStatusScreen"));
    }
    // The click is delivered before this returns, so what a slot does directly can be compared on
    // the next line. A failed QVERIFY here leaves this helper but not the calling test, which runs
    // on with the failure recorded.
    void click(const char *name)
    {
        auto *button = shop().find<QPushButton>(QString::fromLatin1(name));
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Signs in and shows the payment screen on top of the routes in `below`, the last of them
    // being the one a single pop returns to. The request log is emptied after the sign-in, so
    // counts start with the screen. `launchAnswers` and `pollInterval` are to be set before this
    // call, because the screen starts to launch and poll by itself.
    void openStatus(
        const QVariant &argument, const QStringList &below = {QStringLiteral("/dashboard")})
    {
        QVERIFY(shop().signIn(kDemoEmail, kDemoPassword));
        shop().panel().clearRequests();
        shop().show(below + QStringList{QStringLiteral("/payment_status")}, argument);
    }

private Q_SLOTS:
    // Qt Test runs this before every test function and every data row, so no launch, copied text
    // or request count carries over from one row to the next.
    void init()
    {
        m_shop = std::make_unique<ShopWindow>();
        QVERIFY(m_shop->start());
    }
    void cleanup() { m_shop.reset(); }

    // The rows fix the reading rules: a missing trade number or payload becomes an empty text, and
    // a type that is missing or not a number becomes 1.
    void readArguments_data()
    {
        QTest::addColumn<QVariant>("argument");
        QTest::addColumn<QString>("tradeNo");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<qint64>("type");
        QTest::newRow("all three") << QVariant(args("T1", "https://pay", 0)) << "T1"
                                   << "https://pay" << qint64(0);
        QTest::newRow("trade_no in its place")
            << QVariant(QVariantMap{{"trade_no", "T2"}, {"payload", "x"}}) << "T2"
            << "x" << qint64(1);
        // With both spellings present "tradeNo" is taken, and "trade_no" serves as the fallback.
        // The payload is missing here and reads as an empty text.
        QTest::newRow("tradeNo wins over trade_no")
            << QVariant(QVariantMap{{"tradeNo", "A"}, {"trade_no", "B"}}) << "A"
            << "" << qint64(1);
        QTest::newRow("number trade number") << QVariant(QVariantMap{{"tradeNo", 12345}}) << "12345"
                                             << "" << qint64(1);
        QTest::newRow("type 1.0") << QVariant(args("T", "p", 1.0)) << "T"
                                  << "p" << qint64(1);
        QTest::newRow("type 0.0") << QVariant(args("T", "p", 0.0)) << "T"
                                  << "p" << qint64(0);
        // The fraction is cut off, not rounded: 2.7 gives 2 and not 3.
        QTest::newRow("fractional type") << QVariant(args("T", "p", 2.7)) << "T"
                                         << "p" << qint64(2);
        // A text is not converted even when it holds digits. "0" falls back to 1, so it does not
        // select the code to scan, which type 0 does.
        QTest::newRow("type as text") << QVariant(args("T", "p", QStringLiteral("0"))) << "T"
                                      << "p" << qint64(1);
        // Negative numbers pass through unchanged and are not replaced by the default.
        QTest::newRow("negative type") << QVariant(args("T", "p", qlonglong(-1))) << "T"
                                       << "p" << qint64(-1);
        QTest::newRow("not a map") << QVariant(QStringLiteral("T")) << ""
                                   << "" << qint64(1);
        QTest::newRow("nothing") << QVariant() << ""
                                 << "" << qint64(1);
    }
    void readArguments()
    {
        QFETCH(QVariant, argument);
        QFETCH(QString, tradeNo);
        QFETCH(QString, payload);
        QFETCH(qint64, type);
        const auto read = PaymentStatusScreen::readArguments(argument);
        QCOMPARE(read.tradeNo, tradeNo);
        QCOMPARE(read.payload, payload);
        QCOMPARE(read.type, type);
    }

    // `answers` is what the launcher reports for each attempt in turn, `calls` how many attempts
    // are expected, and `message` the key of the text shown to the user, empty when nothing is to
    // be shown.
    void launcherFallsBackThroughModes_data()
    {
        QTest::addColumn<QList<LaunchOutcome>>("answers");
        QTest::addColumn<int>("calls");
        QTest::addColumn<QString>("message");
        using O = LaunchOutcome;
        QTest::newRow("browser opens it") << QList<O>{O::Opened} << 1 << "";
        QTest::newRow("default mode opens it") << QList<O>{O::Refused, O::Opened} << 2 << "";
        QTest::newRow("in-app view opens it")
            << QList<O>{O::Refused, O::Refused, O::Opened} << 3 << "";
        QTest::newRow("nothing opens it")
            << QList<O>{O::Refused, O::Refused, O::Refused} << 3 << "cannot_open_pay_link";
        // Refused moves on to the next mode, while Failed ends the attempts. The third mode is
        // therefore not tried, and the message differs from that of three refusals.
        QTest::newRow("an error stops the fallbacks")
            << QList<O>{O::Refused, O::Failed} << 2 << "open_pay_failed";
    }
    void launcherFallsBackThroughModes()
    {
        QFETCH(QList<LaunchOutcome>, answers);
        QFETCH(int, calls);
        QFETCH(QString, message);
        shop().launchAnswers = answers;
        openStatus(args(kPendingOrder, QStringLiteral("https://pay.example/o/1"), 1));
        QTRY_COMPARE(shop().launched.size(), calls);
        // QTRY_COMPARE returns as soon as the count matches, so an attempt too many would go
        // unnoticed without this pause and the second comparison.
        QTest::qWait(50);
        QCOMPARE(shop().launched.size(), calls);
        // The order in which modes are tried. For the answers Refused, Opened the loop compares
        // two calls: the external application first, then the platform default.
        const QList<LaunchMode> modes{LaunchMode::ExternalApplication, LaunchMode::PlatformDefault,
            LaunchMode::InAppBrowserView};
        for (int i = 0; i < calls; ++i)
            QCOMPARE(shop().launched.at(i).mode, modes.at(i));
        if (message.isEmpty())
            QVERIFY(shop().snack().isEmpty());
        else
            QTRY_COMPARE(shop().snack(), shop().t(message.toLatin1().constData()));
        // The hint says what happened; a link that did not open is there to copy and to scan.
        const bool opened = message.isEmpty();
        QCOMPARE(screen()->linkState(),
            opened ? PaymentStatusScreen::LinkState::Opened
                   : PaymentStatusScreen::LinkState::NotOpened);
        auto *hint = shop().find<QLabel>(QStringLiteral("payLinkHint"));
        QVERIFY(hint->isVisible());
        QCOMPARE(
            hint->text(), shop().t(opened ? "pay_link_opened_hint" : "pay_link_not_opened_hint"));
        QCOMPARE(shop().find<QWidget>(QStringLiteral("payCode"))->isVisible(), !opened);
    }

    void linkNoBrowserOpenedIsShownToCopyAndScan()
    {
        // The signature holds an escaped plus sign. If the link were decoded anywhere on its way
        // to the code, the text or the clipboard, "a%2Bb" would come out as "a+b" and the
        // comparisons would fail.
        const QString link = QStringLiteral("https://pay.example/o/1?sig=a%2Bb");
        using O = LaunchOutcome;
        shop().launchAnswers = {O::Refused, O::Refused, O::Refused};
        openStatus(args(kPendingOrder, link, 1));
        auto *code = shop().find<QLabel>(QStringLiteral("payQrCode"));
        QTRY_VERIFY(code->isVisible());
        // Grabbing the label decodes what is drawn on the screen, so scaling or clipping by the
        // widget would be noticed too.
        QCOMPARE(decodeQr(code->grab().toImage()), QStringList{link});
        auto *text = shop().find<QLabel>(QStringLiteral("payPayload"));
        QVERIFY(text->isVisible());
        QCOMPARE(text->text(), link);
        QVERIFY(text->textInteractionFlags() & Qt::TextSelectableByMouse);
        QVERIFY(!shop().find<QLabel>(QStringLiteral("payScanHint"))->isVisible());
        QTRY_COMPARE(shop().snack(), shop().t("cannot_open_pay_link"));
        // The message about the failed launch is removed first, so that the one read after the
        // click comes from the copy button.
        SnackBar::clear(shop().window.get());
        click("copyButton");
        QCOMPARE(shop().copied, QStringList{link});
        QTRY_COMPARE(shop().snack(), shop().t("copied"));
        // A browser found later: the hint says so and the fallback goes.
        click("reopenPaymentButton");
        // Compared without waiting: the relaunch has to update the state within the click. The
        // three refusals are used up by now, and this fourth attempt is expected to open.
        QCOMPARE(screen()->linkState(), PaymentStatusScreen::LinkState::Opened);
        QCOMPARE(shop().find<QLabel>(QStringLiteral("payLinkHint"))->text(),
            shop().t("pay_link_opened_hint"));
        QVERIFY(!code->isVisible());
        QVERIFY(!shop().find<QPushButton>(QStringLiteral("copyButton"))->isVisible());
    }

    void opensByItselfOnceOnly()
    {
        openStatus(args(kPendingOrder, QStringLiteral("https://pay.example/o/1"), 1));
        QTRY_COMPARE(shop().launched.size(), 1);
        // A route over the screen and back again does not open the page a second time.
        shop().nav->push(QStringLiteral("/orders"));
        QTRY_COMPARE(shop().nav->currentRoute(), QStringLiteral("/orders"));
        shop().nav->pop();
        QTRY_COMPARE(shop().nav->currentRoute(), QStringLiteral("/payment_status"));
        // Gives a wrong second launch time to happen before the count is compared.
        QTest::qWait(50);
        QCOMPARE(shop().launched.size(), 1);
        // The user may reopen it.
        click("reopenPaymentButton");
        QCOMPARE(shop().launched.size(), 2);
    }

    void emptyOrUnusablePayloadOpensNothingButPolls_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::newRow("empty") << "";
        // The bracket of the IPv6 host is not closed, so QUrl treats the text as invalid.
        QTest::newRow("not an address") << "http://[::1";
    }
    void emptyOrUnusablePayloadOpensNothingButPolls()
    {
        QFETCH(QString, payload);
        openStatus(args(kPendingOrder, payload, 1));
        // Two checks prove that the poll repeats without a payment page. They also give the
        // automatic launch time to happen, so the empty list below means something.
        QTRY_VERIFY(shop().requestsTo(kCheckPath) >= 2);
        click("reopenPaymentButton");
        QVERIFY(shop().launched.isEmpty());
        QVERIFY(shop().snack().isEmpty());
    }

    void codeToScanIsDrawnAndCopied()
    {
        const QString payload = QStringLiteral("weixin://wxpay/bizpayurl?pr=") + kPendingOrder;
        openStatus(args(kPendingOrder, payload, 0));
        auto *code = shop().find<QLabel>(QStringLiteral("payQrCode"));
        QTRY_VERIFY(code->isVisible());
        QVERIFY(shop().find<QLabel>(QStringLiteral("payScanHint"))->isVisible());
        QVERIFY(!shop().find<QLabel>(QStringLiteral("payLinkHint"))->isVisible());
        // At least 200 pixels with the quiet zone, and it reads back as the payload.
        QVERIFY(code->width() >= 200 && code->height() >= 200);
        const QImage shown = code->grab().toImage();
        QCOMPARE(decodeQr(shown), QStringList{payload});
        // The source picture is decoded as well as the drawn label, so a failure shows whether the
        // encoding or the display is at fault.
        QCOMPARE(decodeQr(screen()->qrImage()), QStringList{payload});
        // The text stays selectable below the picture, and "copy" copies the payload.
        auto *text = shop().find<QLabel>(QStringLiteral("payPayload"));
        QCOMPARE(text->text(), payload);
        QVERIFY(text->y() > code->y());
        QVERIFY(text->textInteractionFlags() & Qt::TextSelectableByMouse);
        SnackBar::clear(shop().window.get());
        click("copyButton");
        QCOMPARE(shop().copied, QStringList{payload});
        QTRY_COMPARE(shop().snack(), shop().t("copied"));
        // A code is opened in the browser once all the same.
        QTRY_COMPARE(shop().launched.size(), 1);
        // The payload has to survive the conversion to a URL and back unchanged, although its
        // scheme is not a web one.
        QCOMPARE(shop().launched.first().url.toString(), payload);
    }

    void linkShowsNoCode()
    {
        openStatus(args(kPendingOrder, QStringLiteral("https://pay.example/o/1"), 1));
        // Waiting for the hint first makes sure the screen is shown; the widgets checked below
        // would count as hidden before that in any case.
        QTRY_VERIFY(shop().find<QLabel>(QStringLiteral("payLinkHint"))->isVisible());
        QVERIFY(!shop().find<QLabel>(QStringLiteral("payQrCode"))->isVisible());
        QVERIFY(!shop().find<QPushButton>(QStringLiteral("copyButton"))->isVisible());
        QVERIFY(screen()->qrImage().isNull());
    }

    void otherStatusesKeepPolling()
    {
        openStatus(args(kCancelledOrder, QString(), 1));
        // The first check already reports the cancelled order, so a third one shows that this
        // status does not end the poll.
        QTRY_VERIFY(shop().requestsTo(kCheckPath) >= 3);
        QVERIFY(!screen()->isPaid());
        QVERIFY(screen()->isPolling());
    }

    void atMostOneCheckWaits()
    {
        TestPanel::Fault hang;
        hang.kind = TestPanel::Fault::Kind::Hang;
        QVERIFY(shop().signIn(kDemoEmail, kDemoPassword));
        // The fault must be in place before the screen appears. Otherwise the first check would be
        // answered, the poll would send the next one, and the count would not stay at one.
        shop().panel().setFault(kCheckPath, hang);
        shop().panel().clearRequests();
        shop().show({QStringLiteral("/dashboard"), QStringLiteral("/payment_status")},
            args(kPendingOrder, QString(), 1));
        QTRY_COMPARE(shop().requestsTo(kCheckPath), 1);
        QVERIFY(screen()->isChecking());
        click("iPaidButton");
        QTest::qWait(300); // six poll intervals
        // Neither the timer nor the button added a request: both leave the waiting check alone.
        QCOMPARE(shop().requestsTo(kCheckPath), 1);
    }

    // "i_paid" always gets an answer, also when a check of the poll is already waiting; the
    // poll's own checks say nothing until the order is paid.
    void iPaidIsAnswered_data()
    {
        QTest::addColumn<QString>("tradeNo");
        QTest::addColumn<QString>("fault"); // "", "refuse" or "slow"
        QTest::addColumn<bool>("paidMeanwhile");
        QTest::addColumn<QString>("answer");
        QTest::newRow("not paid yet") << kPendingOrder << "" << false << "payment_not_received";
        QTest::newRow("paid") << kPendingOrder << "" << true << "pay_success";
        QTest::newRow("cancelled") << kCancelledOrder << "" << false << "order_status_cancelled";
        QTest::newRow("panel fails") << kPendingOrder << "refuse" << false << "server_unreachable";
        QTest::newRow("a check already waiting")
            << kPendingOrder << "slow" << false << "payment_not_received";
    }
    void iPaidIsAnswered()
    {
        QFETCH(QString, tradeNo);
        QFETCH(QString, fault);
        QFETCH(bool, paidMeanwhile);
        QFETCH(QString, answer);
        // An interval this long keeps the timer out of the test, so the requests counted come from
        // opening the screen, activating the window or pressing the button.
        shop().pollInterval = std::chrono::hours(1);
        openStatus(args(tradeNo, QString(), 1));
        QTest::qWait(100); // showing the window may activate it once
        // The first check has to be over before the click. If it were still waiting, the button
        // would join it, and the expected extra request would not be sent.
        QTRY_VERIFY(!screen()->isChecking());
        QVERIFY(shop().snack().isEmpty());
        // The order is marked as paid after the first check, so it is the button's own check that
        // finds the payment.
        if (paidMeanwhile)
            QVERIFY(shop().panel().markOrderPaid(tradeNo));
        TestPanel::Fault panelFault;
        if (fault == u"refuse") {
            panelFault.status = 500;
            panelFault.body = R"({"message":"no"})";
            shop().panel().setFault(kCheckPath, panelFault);
        } else if (fault == u"slow") {
            panelFault.kind = TestPanel::Fault::Kind::Delay;
            // The delay keeps the check started below unanswered long enough for the click to
            // arrive while it waits.
            panelFault.delayMs = 300;
            shop().panel().setFault(kCheckPath, panelFault);
            const int asked = shop().requestsTo(kCheckPath);
            QEvent activate(QEvent::WindowActivate);
            QCoreApplication::sendEvent(shop().window.get(), &activate);
            QTRY_COMPARE(shop().requestsTo(kCheckPath), asked + 1);
            QVERIFY(screen()->isChecking());
        }
        // Taken after the activation, so the slow check is already included. If the count is 2
        // here, it stays 2 in the slow row and becomes 3 in the others.
        const int before = shop().requestsTo(kCheckPath);
        click("iPaidButton");
        QTRY_COMPARE(shop().snack(), shop().t(answer.toLatin1().constData()));
        QCOMPARE(screen()->isPaid(), paidMeanwhile);
        // The waiting check answered; no second one was sent.
        QCOMPARE(shop().requestsTo(kCheckPath), before + (fault == u"slow" ? 0 : 1));
        if (paidMeanwhile) {
            // The order list follows: the order no longer counts as unpaid.
            QTRY_VERIFY(std::any_of(shop().provider().orders().cbegin(),
                shop().provider().orders().cend(), [&](const V2BoardOrder &order) {
                    return order.tradeNo == tradeNo && order.status == 3;
                }));
        }
    }

    void windowComingBackChecksAtOnce()
    {
        shop().pollInterval = std::chrono::hours(1);
        openStatus(args(kPendingOrder, QString(), 1));
        QTest::qWait(100); // showing the window may activate it once
        // Counted once the checks from showing the window have been sent, so that the two
        // activations below account for the whole difference.
        const int before = shop().requestsTo(kCheckPath);
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(shop().window.get(), &activate);
        QTRY_COMPARE(shop().requestsTo(kCheckPath), before + 1);
        // The order is paid while the user is in the browser; coming back shows it at once.
        QTRY_VERIFY(!screen()->isChecking());
        QVERIFY(shop().panel().markOrderPaid(kPendingOrder));
        // A second activation while a check waits would send nothing, which is why the test waits
        // for the first to finish. sendEvent() does not take ownership, so the same event object
        // can be sent again.
        QCoreApplication::sendEvent(shop().window.get(), &activate);
        QTRY_VERIFY(screen()->isPaid());
        QCOMPARE(shop().requestsTo(kCheckPath), before + 2);
    }

    void noRequestOnceTheScreenHasGone()
    {
        openStatus(args(kPendingOrder, QString(), 1));
        QTRY_VERIFY(shop().requestsTo(kCheckPath) >= 2);
        shop().nav->pop();
        QTRY_COMPARE(shop().nav->currentRoute(), QStringLiteral("/dashboard"));
        // The route can change before the widget is destroyed, so its disappearance is waited for
        // separately.
        QTRY_VERIFY(!screen());
        QTest::qWait(100); // a request already on its way may still arrive
        const int after = shop().requestsTo(kCheckPath);
        // Eight poll intervals of 50 milliseconds, enough for a timer left running to show itself.
        QTest::qWait(400);
        QCOMPARE(shop().requestsTo(kCheckPath), after);
        // A window activation reaches no screen either.
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(shop().window.get(), &activate);
        QTest::qWait(100);
        QCOMPARE(shop().requestsTo(kCheckPath), after);
    }

    void cancelOrder_data()
    {
        QTest::addColumn<QString>("tradeNo");
        QTest::addColumn<bool>("cancelled");
        QTest::newRow("pending order") << kPendingOrder << true;
        QTest::newRow("cancelled order is refused") << kCancelledOrder << false;
    }
    void cancelOrder()
    {
        QFETCH(QString, tradeNo);
        QFETCH(bool, cancelled);
        shop().pollInterval = std::chrono::hours(1);
        // Two routes lie below the screen, so the test can tell going back one step, to "/plans",
        // from going all the way home.
        openStatus(args(tradeNo, QString(), 1), {"/dashboard", "/plans"});
        click("cancelOrderButton");
        if (cancelled) {
            QTRY_COMPARE(shop().snack(), shop().t("order_cancelled"));
            QTRY_COMPARE(shop().nav->currentRoute(), QStringLiteral("/plans"));
            // Asks the panel itself, so a screen that merely reported success would not pass.
            QCOMPARE(shop().panel().orderStatus(tradeNo), 2);
            // The shop's unpaid-order check and the order list see it cancelled.
            QTRY_VERIFY(std::any_of(shop().provider().orders().cbegin(),
                shop().provider().orders().cend(), [&](const V2BoardOrder &order) {
                    return order.tradeNo == tradeNo && order.status == 2;
                }));
        } else {
            QTRY_COMPARE(shop().snack(), shop().t("cancel_failed"));
            QCOMPARE(shop().nav->currentRoute(), QStringLiteral("/payment_status"));
            // A refused cancellation leaves the user on the screen with the poll still running, so
            // a payment can still be noticed.
            QVERIFY(screen()->isPolling());
        }
    }

    void backHomeThroughADeepStack()
    {
        // Four routes are stacked, and the order is already completed, so the first check is
        // enough to turn the screen to paid.
        openStatus(args(kCompletedOrder, QString(), 1),
            {QStringLiteral("/dashboard"), QStringLiteral("/plans"), QStringLiteral("/orders")});
        QTRY_VERIFY(screen()->isPaid());
        const int infoBefore = shop().requestsTo(QStringLiteral("/user/info"));
        click("backHomeButton");
        QTRY_COMPARE(shop().nav->routeStack(), QStringList({"/dashboard"}));
        // The stack must shrink from four routes to the dashboard, and the account data must be
        // asked for again. This is compared without waiting, so the request has to reach the panel
        // by the time the stack is down to one route.
        QVERIFY(shop().requestsTo(QStringLiteral("/user/info")) > infoBefore);
    }
};

// The test class is declared in a source file, so the moc output for its Q_OBJECT is included at
// the end, after the full declaration.
QTEST_MAIN(TestPaymentStatusScreen)
#include "tst_payment_status_screen.moc"
