// What the shop screens share: the payment-method pictures with their Material stand-ins, and
// plan content from the panel turned into plain text.

#include "screens/shop_common.h"

#include <QApplication>
#include <QTest>

namespace {

// Builds a method that differs only in the two texts under test. The id is the same for all, so
// the icon and the name cannot depend on it.
V2BoardPaymentMethod method(const QString &name, const QString &idText = {})
{
    V2BoardPaymentMethod m;
    m.id = 1;
    m.name = name;
    m.idText = idText;
    return m;
}

// Takes the source tree from the environment, because the pictures are read from there. With the
// variable unset the path would start at the root folder, and the picture checks would fail.
QString sourceFolder()
{
    return QString::fromLocal8Bit(qgetenv("VELMORA_SOURCE_DIR"))
        + QStringLiteral("/assets/images/payment/");
}

/// How many pixels of `image` are not transparent.
int inkedPixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        // Any alpha above zero counts, so the soft edges of a drawing are included. A null image
        // has no rows and gives 0, which fails both thresholds below.
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    }
    return count;
}

} // namespace

// Feeds tables of names and plan texts to the functions the shop screens share. The icon test runs
// each row twice, once with the real picture folder and once with a folder that does not exist,
// and tells the two apart by the fallback flag and by counting drawn pixels. The tests keep no
// state between them, so rows can be added in any order.
class TestShopCommon : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void paymentIcons_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("idText");
        QTest::addColumn<QString>("iconName");
        QTest::addColumn<QString>("fallback");
        QTest::newRow("AliPay") << "AliPay"
                                << ""
                                << "alipay"
                                << "account_balance_wallet";
        // With the row above, this shows that neither the case of the letters nor extra words
        // after the name matter.
        QTest::newRow("Alipay F2F") << "Alipay F2F"
                                    << ""
                                    << "alipay"
                                    << "account_balance_wallet";
        QTest::newRow("WXPay") << "WXPay"
                               << ""
                               << "wechat"
                               << "chat";
        // Holds both "PayPal" and "balance". PayPal must win, so it has to be tested for before
        // the balance.
        QTest::newRow("PayPal balance") << "PayPal balance"
                                        << ""
                                        << "paypal"
                                        << "payment";
        // Bank wins over the card words in the same name, again a matter of the order of the
        // tests.
        QTest::newRow("Bank credit card") << "Bank credit card"
                                          << ""
                                          << "bank"
                                          << "account_balance";
        QTest::newRow("Stripe") << "Stripe"
                                << ""
                                << "stripe"
                                << "credit_card";
        QTest::newRow("balance") << "Balance"
                                 << ""
                                 << "balance"
                                 << "account_balance";
        QTest::newRow("PromptPay") << "PromptPay QR"
                                   << ""
                                   << "promptpay"
                                   << "qr_code";
        QTest::newRow("Crypto") << "Crypto (USDT)"
                                << ""
                                << "crypto"
                                << "currency_bitcoin";
        QTest::newRow("debit") << "Debit"
                               << ""
                               << "debit"
                               << "credit_card";
        // The currency alone gets the general payment icon, while "Crypto (USDT)" above is
        // recognised by its first word.
        QTest::newRow("USDT") << "USDT"
                              << ""
                              << "payment"
                              << "payment";
        QTest::newRow("empty name uses the identifier") << ""
                                                        << "AlipayF2F"
                                                        << "alipay"
                                                        << "account_balance_wallet";
        // The identifier is used only when the name is empty. "Card" matches no special icon, so
        // the result is the general one although the identifier names Stripe.
        QTest::newRow("name wins over identifier") << "Card"
                                                   << "StripeCheckout"
                                                   << "payment"
                                                   << "payment";
    }
    void paymentIcons()
    {
        QFETCH(QString, name);
        QFETCH(QString, idText);
        QFETCH(QString, iconName);
        QFETCH(QString, fallback);
        // Checked on its own, because the pixel count further down shows that some glyph was drawn
        // but not which one.
        QCOMPARE(_getFallbackIcon(iconName), fallback);

        // With the pictures: the picture, drawn sharp at twice the size.
        const auto withPictures
            = _getPaymentMethodIcon(method(name, idText), Qt::black, sourceFolder());
        QCOMPARE(withPictures.iconName, iconName);
        QVERIFY(!withPictures.fallback);
        // 24 by 24 at a ratio of 2 must give 48 by 48 real pixels.
        const QPixmap sharp = withPictures.icon.pixmap(QSize(24, 24), 2.0);
        QCOMPARE(sharp.size(), QSize(48, 48));
        // A quarter of the 2304 pixels, that is 576, has to be drawn, so a blank or nearly blank
        // picture fails.
        QVERIFY(inkedPixels(sharp.toImage()) > 48 * 48 / 4);

        // Without them: the Material glyph, and it is really drawn.
        const auto withoutPictures = _getPaymentMethodIcon(
            method(name, idText), Qt::black, QStringLiteral("/nonexistent/"));
        QCOMPARE(withoutPictures.iconName, iconName);
        QVERIFY(withoutPictures.fallback);
        // A glyph is thin and drawn at normal size, so more than 20 of its 576 pixels are enough
        // to show that it is not blank.
        QVERIFY(inkedPixels(withoutPictures.icon.pixmap(24, 24).toImage()) > 20);
    }

    void displayName()
    {
        // An empty name falls back to the identifier, and a name that is set wins over it.
        QCOMPARE(paymentMethodDisplayName(method(QString(), QStringLiteral("Epay"))),
            QStringLiteral("Epay"));
        QCOMPARE(paymentMethodDisplayName(method(QStringLiteral("易支付"), QStringLiteral("Epay"))),
            QStringLiteral("易支付"));
    }

    void plainText_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain lines stay") << "100 GB traffic\nUp to 3 devices"
                                          << "100 GB traffic\nUp to 3 devices";
        // The tags have to go before the entities are decoded. In the other order "&lt;10 ms&gt;"
        // would become <10 ms> and be removed as a tag.
        QTest::newRow("paragraphs and entities") << "<p>Fast &amp; stable</p><p>&lt;10 ms&gt;</p>"
                                                 << "Fast & stable\n<10 ms>";
        QTest::newRow("line breaks and bold") << "Line one<br>Line <b>two</b>"
                                              << "Line one\nLine two";
        // HTML list items become plain lines without a bullet, unlike the markdown items further
        // down.
        QTest::newRow("list items") << "<ul><li>Netflix</li><li>Disney+</li></ul>"
                                    << "Netflix\nDisney+";
        QTest::newRow("non-breaking space") << "<p>4K&nbsp;video</p>"
                                            << "4K video";
        // Both list marks, "-" and "*", become the same bullet, and the star at the start of a
        // line must not be taken for emphasis.
        QTest::newRow("markdown heading and bullets")
            << "## Premium\n- **Unlimited** devices\n* _Fast_ nodes"
            << "Premium\n• Unlimited devices\n• Fast nodes";
        QTest::newRow("markdown link and code") << "See [the guide](https://x.test) and `vless`"
                                                << "See the guide and vless";
        // Covers a named, a hexadecimal and a decimal entity: &#x4E2D; is 中 and &#25991; is 文.
        // They are decoded even though the text holds no tags.
        QTest::newRow("entities in plain text") << "Tom &amp; Jerry &#x4E2D;&#25991;"
                                                << "Tom & Jerry 中文";
        // Underscores inside a word are not emphasis, while those around a whole word, as in
        // _Fast_ above, are removed.
        QTest::newRow("snake_case survives") << "use client_name here"
                                             << "use client_name here";
        // Four line ends in a row enclose three empty lines, of which one is kept.
        QTest::newRow("blank runs collapse") << "a\n\n\n\nb"
                                             << "a\n\nb";
    }
    void plainText()
    {
        QFETCH(QString, content);
        QFETCH(QString, text);
        QCOMPARE(plainTextFromContent(content), text);
    }
};

QTEST_MAIN(TestShopCommon)
#include "tst_shop_common.moc"
