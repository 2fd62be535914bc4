// The redeem screen against the test panel: a blank code asks for one, the code is sent trimmed,
// the outcome is the panel's message, a success empties the field, the button is busy while the
// panel answers, and a screen closed meanwhile stays quiet.

#include "shop_fixture.h"

#include <nlohmann/json.hpp>

#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>

// Drives the redeem screen inside a complete shop window, so a check follows the whole path from
// typed text to the panel's request record and back to the snack bar. Each test starts from the
// ShopWindow made in init, calls open to sign in and reach the field, submits by click or by
// Enter, and then polls with the QTRY macros, because the answer arrives through the event loop.
// Widgets are looked up by object name, and the panel is asked what it received.
class TestRedeemScreen : public QObject
{
    Q_OBJECT

    std::unique_ptr<ShopWindow> m_shop;
    ShopWindow &shop() { return *m_shop; }
    QLineEdit *field() { return shop().find<QLineEdit>(QStringLiteral("giftCardField")); }
    QPushButton *button() { return shop().find<QPushButton>(QStringLiteral("redeemButton")); }
    // Looked up on each call and not kept, because closedWhileThePanelAnswers waits for this to
    // turn null once the page is gone.
    RedeemScreen *screen() { return shop().find<RedeemScreen>(QStringLiteral("redeemScreen")); }
    int redeemRequests() { return shop().requestsTo(QStringLiteral("/user/redeemgiftcard")); }

    void open()
    {
        // The sign-in comes first because outcome reads the account's expiry time before it
        // submits a code.
        QVERIFY(shop().signIn(kDemoEmail, kDemoPassword));
        // The dashboard lies under the redeem page, so the pop in closedWhileThePanelAnswers has a
        // page to go back to.
        shop().show({QStringLiteral("/dashboard"), QStringLiteral("/redeem")});
        QTRY_VERIFY(field()->hasFocus());
    }

private Q_SLOTS:
    void init()
    {
        // A new window for each data row lets the tests compare the request count with exactly 0
        // or 1.
        m_shop = std::make_unique<ShopWindow>();
        QVERIFY(m_shop->start());
    }
    void cleanup() { m_shop.reset(); }

    void blankCodeAsksForOne_data()
    {
        QTest::addColumn<QString>("code");
        QTest::newRow("empty") << "";
        QTest::newRow("blanks only") << "   \t ";
    }
    void blankCodeAsksForOne()
    {
        QFETCH(QString, code);
        open();
        QTest::keyClicks(field(), code);
        QTest::mouseClick(button(), Qt::LeftButton);
        QTRY_COMPARE(shop().snack(), shop().t("enter_gift_card"));
        // The snack bar has been seen by now, so the click was handled and a count of 0 means the
        // code was stopped before sending.
        QCOMPARE(redeemRequests(), 0);
    }

    void outcome_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("message");
        // The panel's fixed "兑换成功" in the screen's language.
        QTest::newRow("days, with blanks around")
            << "  VELMORA30  " << true << "Redeemed successfully";
        QTest::newRow("used card") << "VELMORA-USED" << false << "该兑换码已被使用";
        QTest::newRow("unknown card") << "NOPE" << false << "该兑换码不存在";
    }
    void outcome()
    {
        QFETCH(QString, typed);
        QFETCH(bool, success);
        QFETCH(QString, message);
        open();
        const auto expiryBefore = shop().provider().user()->expireTime;
        QTest::keyClicks(field(), typed);
        // Enter submits.
        QTest::keyClick(field(), Qt::Key_Return);
        // The panel's own words, as the panel client passes them on.
        QTRY_VERIFY2(shop().snack().contains(message), qPrintable(shop().snack()));
        // The message alone does not prove that the screen has finished, so the field and the
        // button are checked after the busy state ends.
        QTRY_VERIFY(!screen()->isBusy());
        const auto request = shop().panel().lastRequest(QStringLiteral("/user/redeemgiftcard"));
        QVERIFY(request);
        // For the first row the body must hold "VELMORA30" without its blanks. A missing key gives
        // an empty string here, which fails the comparison.
        QCOMPARE(
            nlohmann::json::parse(request->body.toStdString()).value("giftcard", std::string()),
            typed.trimmed().toStdString());
        // A refused code stays exactly as typed, blanks included, so the user can correct it.
        QCOMPARE(field()->text(), success ? QString() : typed);
        if (success)
            QVERIFY(shop().provider().user()->expireTime > expiryBefore);
        QVERIFY(button()->isEnabled());
    }

    // In English the panel answers in English, and the client's own words around its message
    // are read in the user's language too.
    void refusalReadsInTheUsersLanguage()
    {
        QCoro::waitFor(shop().provider().setLanguage(QStringLiteral("en")));
        open();
        QTest::keyClicks(field(), QStringLiteral("VELMORA-USED"));
        QTest::keyClick(field(), Qt::Key_Return);
        QTRY_VERIFY(!shop().snack().isEmpty());
        const auto snack = shop().snack();
        QVERIFY2(snack.contains(QStringLiteral("The gift card has been used")), qPrintable(snack));
        QVERIFY2(
            !snack.contains(QRegularExpression(QStringLiteral("\\p{Han}"))), qPrintable(snack));
    }

    void busyWhileThePanelAnswers()
    {
        open();
        TestPanel::Fault slow;
        slow.kind = TestPanel::Fault::Kind::Delay;
        slow.delayMs = 300;
        // The 300 ms delay holds the answer back long enough to see the busy state.
        shop().panel().setFault(QStringLiteral("/user/redeemgiftcard"), slow);
        QTest::keyClicks(field(), QStringLiteral("VELMORA-BONUS"));
        QTest::mouseClick(button(), Qt::LeftButton);
        QTRY_VERIFY(screen()->isBusy());
        QVERIFY(!button()->isEnabled());
        QVERIFY(button()->text().isEmpty());
        QVERIFY(shop().find<QWidget>(QStringLiteral("redeemSpinner"))->isVisible());
        QTRY_VERIFY(!screen()->isBusy());
        QVERIFY(button()->isEnabled());
        QCOMPARE(button()->text(), shop().t("redeem"));
        QCOMPARE(redeemRequests(), 1);
    }

    void closedWhileThePanelAnswers()
    {
        open();
        TestPanel::Fault slow;
        slow.kind = TestPanel::Fault::Kind::Delay;
        slow.delayMs = 200;
        shop().panel().setFault(QStringLiteral("/user/redeemgiftcard"), slow);
        QTest::keyClicks(field(), QStringLiteral("VELMORA-USED"));
        QTest::keyClick(field(), Qt::Key_Return);
        QTRY_VERIFY(screen()->isBusy());
        shop().nav->pop();
        QTRY_VERIFY(!screen());
        // Twice the panel's delay, so the answer has had time to arrive and a late message would
        // show before the checks below.
        QTest::qWait(400);
        QCOMPARE(redeemRequests(), 1);
        QVERIFY(shop().snack() != QStringLiteral("该兑换码已被使用"));
    }
};

QTEST_MAIN(TestRedeemScreen)
#include "tst_redeem_screen.moc"
