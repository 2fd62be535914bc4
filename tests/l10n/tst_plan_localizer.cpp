#include "l10n/plan_translations.h"

#include <QTest>

using namespace Qt::StringLiterals;
using ReplacementList = PlanLocalizer::ReplacementList;

namespace {

// The rows of a localize test: language of the window, text from the panel, text shown.
void addLocalizeColumns()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
}

QStringList searchTexts(const ReplacementList &list)
{
    QStringList texts;
    for (const auto &pair : list)
        texts << pair.first;
    return texts;
}

} // namespace

class TestPlanLocalizer : public QObject
{
    Q_OBJECT

private slots:
    void localizeName_data();
    void localizeName();
    void localizeContent_data();
    void localizeContent();
    void localizeNode_data();
    void localizeNode();
    void localizePaymentMethod_data();
    void localizePaymentMethod();
    void replaceByMap_data();
    void replaceByMap();
    void everyLanguageListTranslatesTheSameWords_data();
    void everyLanguageListTranslatesTheSameWords();
    void getPaymentMethodIcon_data();
    void getPaymentMethodIcon();
};

void TestPlanLocalizer::localizeName_data()
{
    addLocalizeColumns();
    QTest::newRow("zh Basic Monthly") << u"zh"_s << u"Basic Monthly"_s << u"基础 月付套餐"_s;
    // The name already is the English list's text: "Monthly" is not replaced inside it again.
    QTest::newRow("en Monthly Plan") << u"en"_s << u"Monthly Plan"_s << u"Monthly Plan"_s;
    QTest::newRow("en Admin Plan, lower case") << u"en"_s << u"admin plan"_s << u"admin plan"_s;
    // The English name is translated whole, not as "月付套餐 Plan".
    QTest::newRow("zh Monthly Plan") << u"zh"_s << u"Monthly Plan"_s << u"月付套餐"_s;
    QTest::newRow("th Admin Plan") << u"th"_s << u"Admin Plan"_s << u"แพ็กเกจผู้ดูแลระบบ"_s;
    // "trial" comes before "free"; "free" is still a word of its own afterwards.
    QTest::newRow("zh Free Trial") << u"zh"_s << u"Free Trial"_s << u"试用套餐 试用"_s;
    // Whole words only: "pro" is not in Professional, "lite" not in Elite.
    QTest::newRow("zh Professional") << u"zh"_s << u"Professional"_s << u"Professional"_s;
    QTest::newRow("zh Elite") << u"zh"_s << u"Elite"_s << u"Elite"_s;
    QTest::newRow("zh Pro2 ends at the digit") << u"zh"_s << u"Pro2"_s << u"专业2"_s;
    // A Chinese name is already in the window's language.
    QTest::newRow("zh already Chinese") << u"zh"_s << u"高级 Pro 套餐"_s << u"高级 Pro 套餐"_s;
    // "semi-annually" must go before "annually" eats its tail.
    QTest::newRow("zh Semi-annually VIP")
        << u"zh"_s << u"Semi-annually VIP"_s << u"半年套餐 尊享"_s;
    QTest::newRow("en lower case")
        << u"en"_s << u"premium quarterly"_s << u"Premium Quarterly Plan"_s;
    QTest::newRow("vi Quarterly") << u"vi"_s << u"Quarterly"_s << u"Gói ba tháng"_s;
    QTest::newRow("th monthly") << u"th"_s << u"monthly"_s << u"แพ็กเกจรายเดือน"_s;
    QTest::newRow("lo ANNUALLY") << u"lo"_s << u"ANNUALLY"_s << u"ແພັກເກັດລາຍປີ"_s;
    QTest::newRow("lo Admin") << u"lo"_s << u"Admin"_s << u"ແພັກເກັດຜູ້ດູແລລະບົບ"_s;
    // Thai has pairs only for the billing words; the rest stays as the operator wrote it.
    QTest::newRow("th Basic Free") << u"th"_s << u"Basic Free"_s << u"Basic แพ็กเกจทดลอง"_s;
    QTest::newRow("zh_TW ignores the country") << u"zh_TW"_s << u"Lite"_s << u"轻量"_s;
    QTest::newRow("fr has no list") << u"fr"_s << u"Basic Monthly"_s << u"Basic Monthly"_s;
    QTest::newRow("empty") << u"zh"_s << u""_s << u""_s;
}

void TestPlanLocalizer::localizeName()
{
    QFETCH(QString, language);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(PlanLocalizer::localizeName(QLocale(language), text), expected);
}

void TestPlanLocalizer::localizeContent_data()
{
    addLocalizeColumns();
    // "流量" goes first, then "不限量"; the two English words keep a blank between them.
    QTest::newRow("en 不限量流量") << u"en"_s << u"不限量流量"_s << u"Unlimited Traffic"_s;
    QTest::newRow("en sentence") << u"en"_s << u"全局节点，支持流媒体"_s
                                 << u"Global Node，支持Streaming"_s;
    QTest::newRow("en after a Latin unit") << u"en"_s << u"100GB流量"_s << u"100GB Traffic"_s;
    // "device" is not a word inside "devices".
    QTest::newRow("zh words") << u"zh"_s << u"Unlimited traffic, 3 devices"_s
                              << u"不限量 流量, 3 devices"_s;
    QTest::newRow("zh Up to 3 devices") << u"zh"_s << u"Up to 3 devices"_s << u"Up to 3 devices"_s;
    QTest::newRow("zh All nodes, global routing")
        << u"zh"_s << u"All nodes, global routing"_s << u"All nodes, 全局 routing"_s;
    QTest::newRow("zh auto renew") << u"zh"_s << u"AUTO-RENEW"_s << u"自动-续费"_s;
    QTest::newRow("th has no list") << u"th"_s << u"Unlimited traffic"_s << u"Unlimited traffic"_s;
    QTest::newRow("vi has no list") << u"vi"_s << u"不限量流量"_s << u"不限量流量"_s;
    QTest::newRow("empty") << u"en"_s << u""_s << u""_s;
}

void TestPlanLocalizer::localizeContent()
{
    QFETCH(QString, language);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(PlanLocalizer::localizeContent(QLocale(language), text), expected);
}

void TestPlanLocalizer::localizeNode_data()
{
    addLocalizeColumns();
    QTest::newRow("th Japan 01") << u"th"_s << u"Japan 01"_s << u"ญี่ปุ่น 01"_s;
    // The longer name is replaced whole, not "Korea" with "South" left in front.
    QTest::newRow("lo South Korea") << u"lo"_s << u"South Korea"_s << u"ເກົາຫຼີໃຕ້"_s;
    QTest::newRow("lo Korea") << u"lo"_s << u"Korea 2"_s << u"ເກົາຫຼີ 2"_s;
    QTest::newRow("zh lower case") << u"zh"_s << u"south korea | hong kong"_s << u"韩国 | 香港"_s;
    QTest::newRow("zh flag and suffix")
        << u"zh"_s << u"🇺🇸 United States IPLC"_s << u"🇺🇸 美国 IPLC"_s;
    QTest::newRow("zh already Chinese")
        << u"zh"_s << u"香港 Hong Kong 01"_s << u"香港 Hong Kong 01"_s;
    QTest::newRow("th inside a longer word") << u"th"_s << u"Japanese 01"_s << u"Japanese 01"_s;
    QTest::newRow("th Thailand") << u"th"_s << u"Thailand-BKK"_s << u"ไทย-BKK"_s;
    QTest::newRow("vi Vietnam") << u"vi"_s << u"Vietnam 01"_s << u"Việt Nam 01"_s;
    QTest::newRow("vi United Kingdom") << u"vi"_s << u"United Kingdom"_s << u"Vương quốc Anh"_s;
    QTest::newRow("en has no list") << u"en"_s << u"Japan 01"_s << u"Japan 01"_s;
    QTest::newRow("empty") << u"th"_s << u""_s << u""_s;
}

void TestPlanLocalizer::localizeNode()
{
    QFETCH(QString, language);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(PlanLocalizer::localizeNode(QLocale(language), text), expected);
}

void TestPlanLocalizer::localizePaymentMethod_data()
{
    addLocalizeColumns();
    // "wechat" is not a word inside "wechatpay"; the pair for "wechatpay" translates it.
    QTest::newRow("zh wechatpay") << u"zh"_s << u"wechatpay"_s << u"微信支付"_s;
    QTest::newRow("zh Alipay") << u"zh"_s << u"Alipay"_s << u"微信·支付宝"_s;
    // The "wechat" pair leaves alone what the "alipay" pair wrote before it.
    QTest::newRow("en Alipay") << u"en"_s << u"Alipay"_s << u"Wechat · Alipay"_s;
    QTest::newRow("en Chinese name and Alipay")
        << u"en"_s << u"支付宝 Alipay"_s << u"支付宝 Wechat · Alipay"_s;
    QTest::newRow("zh Chinese name and Alipay")
        << u"zh"_s << u"支付宝 Alipay"_s << u"支付宝 Alipay"_s;
    // Names already in English stay as they are in English and are translated whole elsewhere.
    QTest::newRow("en WeChat Pay") << u"en"_s << u"WeChat Pay"_s << u"WeChat Pay"_s;
    QTest::newRow("vi WeChat Pay") << u"vi"_s << u"WeChat Pay"_s << u"WeChat Pay"_s;
    QTest::newRow("zh WeChat Pay") << u"zh"_s << u"WeChat Pay"_s << u"微信支付"_s;
    QTest::newRow("en Stripe Credit Card")
        << u"en"_s << u"Stripe Credit Card"_s << u"Stripe Credit Card"_s;
    QTest::newRow("zh Stripe Credit Card")
        << u"zh"_s << u"Stripe Credit Card"_s << u"Stripe 信用卡"_s;
    QTest::newRow("th Bank Transfer") << u"th"_s << u"Bank Transfer"_s << u"โอนเงินผ่านธนาคาร"_s;
    QTest::newRow("zh Cryptocurrency") << u"zh"_s << u"Cryptocurrency"_s << u"加密货币"_s;
    QTest::newRow("en USDT Crypto") << u"en"_s << u"USDT Crypto"_s << u"USDT Cryptocurrency"_s;
    QTest::newRow("th PromptPay") << u"th"_s << u"PromptPay"_s << u"พร้อมเพย์"_s;
    QTest::newRow("en balance") << u"en"_s << u"balance"_s << u"Pay with Balance"_s;
    QTest::newRow("vi Bank") << u"vi"_s << u"Bank"_s << u"Chuyển khoản ngân hàng"_s;
    QTest::newRow("lo crypto") << u"lo"_s << u"CRYPTO"_s << u"ສະກຸນເງິນດິຈິຕອນ"_s;
    QTest::newRow("zh no keyword") << u"zh"_s << u"USDT"_s << u"USDT"_s;
    QTest::newRow("fr has no list") << u"fr"_s << u"Alipay"_s << u"Alipay"_s;
    QTest::newRow("empty") << u"zh"_s << u""_s << u""_s;
}

void TestPlanLocalizer::localizePaymentMethod()
{
    QFETCH(QString, language);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(PlanLocalizer::localizePaymentMethod(QLocale(language), text), expected);
}

void TestPlanLocalizer::replaceByMap_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<ReplacementList>("list");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no list") << u"abc"_s << ReplacementList{} << u"abc"_s;
    QTest::newRow("empty text") << u""_s << ReplacementList{{"", "X"}} << u""_s;
    QTest::newRow("empty search skipped")
        << u"a a"_s << ReplacementList{{"", "X"}, {"a", "b"}} << u"b b"_s;
    QTest::newRow("case ignored") << u"ABC aBc"_s << ReplacementList{{"abc", "z"}} << u"z z"_s;
    QTest::newRow("case ignored beyond ASCII")
        << u"VIỆT NAM"_s << ReplacementList{{"việt nam", "VN"}} << u"VN"_s;
    QTest::newRow("search is literal")
        << u"abc a.c"_s << ReplacementList{{"a.c", "X"}} << u"abc X"_s;
    QTest::newRow("brackets are literal") << u"[x]+"_s << ReplacementList{{"[x]+", "y"}} << u"y"_s;
    QTest::newRow("replacement is literal")
        << u"x"_s << ReplacementList{{"x", R"(\1$&)"}} << uR"(\1$&)"_s;
    // No pair rewrites what an earlier one wrote.
    QTest::newRow("no chain through a result")
        << u"a"_s << ReplacementList{{"a", "b"}, {"b", "c"}} << u"b"_s;
    QTest::newRow("no chain inside a result")
        << u"x"_s << ReplacementList{{"x", "y z"}, {"z", "w"}} << u"y z"_s;
    // What already reads as one of the list's replacements is left alone.
    QTest::newRow("text already translated")
        << u"b"_s << ReplacementList{{"a", "b"}, {"b", "c"}} << u"b"_s;
    QTest::newRow("longer replacement already there")
        << u"x y"_s << ReplacementList{{"x", "x y"}} << u"x y"_s;
    // The inserted text is not searched again by the same pair.
    QTest::newRow("no rescan") << u"ab"_s << ReplacementList{{"ab", "abab"}} << u"abab"_s;
    QTest::newRow("left to right, no overlap")
        << u"流流流"_s << ReplacementList{{"流流", "x"}} << u"x流"_s;
    // A Latin search text is a whole word: letters, marks and diacritics continue a word;
    // digits, punctuation and other scripts end it.
    QTest::newRow("whole words only")
        << u"pro Pro-X proxy"_s << ReplacementList{{"pro", "P"}} << u"P P-X proxy"_s;
    QTest::newRow("diacritic continues the word")
        << u"Việt vi"_s << ReplacementList{{"vi", "X"}} << u"Việt X"_s;
    QTest::newRow("combining mark continues the word")
        << u"vi\u0301 vi"_s << ReplacementList{{"vi", "X"}} << u"vi\u0301 X"_s;
    QTest::newRow("digit ends the word")
        << u"Japan01"_s << ReplacementList{{"japan", "JP"}} << u"JP01"_s;
    QTest::newRow("other script ends the word")
        << u"Basic套餐"_s << ReplacementList{{"basic", "B"}} << u"B套餐"_s;
    // Other search texts match anywhere, and Latin words they bring in are kept apart.
    QTest::newRow("non-Latin search inside text")
        << u"不限量流量"_s << ReplacementList{{"流量", "T"}} << u"不限量T"_s;
    QTest::newRow("joined Latin words get a blank")
        << u"甲乙丙"_s << ReplacementList{{"甲", "A"}, {"乙", "B"}} << u"A B丙"_s;
    QTest::newRow("already in the list's script")
        << u"基础 basic"_s << ReplacementList{{"basic", "基础"}} << u"基础 basic"_s;
}

void TestPlanLocalizer::replaceByMap()
{
    QFETCH(QString, text);
    QFETCH(ReplacementList, list);
    QFETCH(QString, expected);
    QCOMPARE(PlanLocalizer::_replaceByMap(text, list), expected);
}

void TestPlanLocalizer::everyLanguageListTranslatesTheSameWords_data()
{
    QTest::addColumn<PlanLocalizer::TranslationTable>("table");
    QTest::addColumn<QStringList>("languages");
    QTest::addColumn<QString>("reference");

    // Each language's list looks for the same words, in the same order, as the reference list.
    QTest::newRow("plan names, billing words")
        << PlanLocalizer::planNameTranslations() << QStringList{"vi", "th", "lo"} << u"th"_s;
    QTest::newRow("node names") << PlanLocalizer::nodeNameTranslations()
                                << QStringList{"zh", "th", "lo", "vi"} << u"zh"_s;
    QTest::newRow("payment methods") << PlanLocalizer::paymentMethodTranslations()
                                     << QStringList{"zh", "en", "vi", "th", "lo"} << u"zh"_s;
}

void TestPlanLocalizer::everyLanguageListTranslatesTheSameWords()
{
    QFETCH(PlanLocalizer::TranslationTable, table);
    QFETCH(QStringList, languages);
    QFETCH(QString, reference);

    const QStringList expected = searchTexts(table.value(reference));
    QVERIFY(!expected.isEmpty());
    for (const QString &language : languages) {
        QVERIFY2(table.contains(language), qPrintable(language));
        QCOMPARE(searchTexts(table.value(language)), expected);
        for (const auto &[search, replacement] : table.value(language))
            QVERIFY2(!replacement.isEmpty(), qPrintable(language + "/" + search));
    }
}

void TestPlanLocalizer::getPaymentMethodIcon_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("icon");

    QTest::newRow("AliPay") << u"AliPay"_s << u"alipay"_s;
    QTest::newRow("Alipay F2F") << u"Alipay F2F"_s << u"alipay"_s;
    QTest::newRow("WXPay") << u"WXPay"_s << u"wechat"_s;
    QTest::newRow("WeChat") << u"WeChat"_s << u"wechat"_s;
    QTest::newRow("Stripe Checkout") << u"Stripe Checkout"_s << u"stripe"_s;
    QTest::newRow("PromptPay QR") << u"PromptPay QR"_s << u"promptpay"_s;
    QTest::newRow("Cryptocurrency") << u"Cryptocurrency"_s << u"crypto"_s;
    QTest::newRow("DEBIT") << u"DEBIT"_s << u"debit"_s;
    // Two keywords: the earlier one in the order wins. Each row pairs neighbours in the order,
    // the later keyword written first, so together they pin down the whole sequence.
    QTest::newRow("wechat before alipay") << u"wechat alipay"_s << u"alipay"_s;
    QTest::newRow("paypal before wx") << u"paypal wx"_s << u"wechat"_s;
    QTest::newRow("stripe before paypal") << u"stripe paypal"_s << u"paypal"_s;
    QTest::newRow("PayPal balance") << u"PayPal balance"_s << u"paypal"_s;
    QTest::newRow("balance before stripe") << u"balance stripe"_s << u"stripe"_s;
    QTest::newRow("promptpay before balance") << u"promptpay balance"_s << u"balance"_s;
    QTest::newRow("bank before promptpay") << u"bank promptpay"_s << u"promptpay"_s;
    QTest::newRow("crypto before bank") << u"crypto bank"_s << u"bank"_s;
    QTest::newRow("Bank credit card") << u"Bank credit card"_s << u"bank"_s;
    QTest::newRow("credit before crypto") << u"credit crypto"_s << u"crypto"_s;
    QTest::newRow("debit before credit") << u"debit credit"_s << u"credit"_s;
    // No keyword: the generic icon. "crypto" is found only when that very word is there.
    QTest::newRow("USDT") << u"USDT"_s << u"payment"_s;
    QTest::newRow("Chinese name") << u"余额支付"_s << u"payment"_s;
    QTest::newRow("empty") << u""_s << u"payment"_s;
}

void TestPlanLocalizer::getPaymentMethodIcon()
{
    QFETCH(QString, name);
    QFETCH(QString, icon);
    QCOMPARE(PlanLocalizer::getPaymentMethodIcon(name), icon);
}

QTEST_GUILESS_MAIN(TestPlanLocalizer)
#include "tst_plan_localizer.moc"
