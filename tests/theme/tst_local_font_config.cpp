/*
 * Checks which font family, size, weight and colour a language and style role get, which bundled
 * font files are loaded, and whether the characters wanted really come from the expected family.
 * Qt Test pairs each _data slot with the slot of the same name and runs that slot once per row, so
 * the tables hold the cases and the test bodies hold the rules. Pure decisions, such as picking a
 * Han family or choosing files, are tested with invented font lists. The rest works on the
 * process-wide font database, which initTestCase fills first and which later tests share, so a
 * test that adds a font must also take it out again.
 */
#include "theme/local_font_config.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QRawFont>
#include <QSet>
#include <QTest>

// Lets QTest::addColumn and QFETCH carry a role as a typed table cell; both need the type to be
// known to Qt's metatype system.
Q_DECLARE_METATYPE(TextStyleRole)

class TestLocalFontConfig : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before the other slots, and a failure here keeps all of them from
    // running.
    void initTestCase();

    void familyPerLanguage_data();
    void familyPerLanguage();
    void typeScale_data();
    void typeScale();

    void hanStandIn_data();
    void hanStandIn();

    void bundledFiles_data();
    void bundledFiles();
    void registrationIsCompleteAndIdempotent();
    void onlyMissingFamiliesAreLoaded_data();
    void onlyMissingFamiliesAreLoaded();
    void scriptsRenderInTheirFamily_data();
    void scriptsRenderInTheirFamily();
};

void TestLocalFontConfig::initTestCase()
{
    // The registration made here is the one the later tests look at:
    // registrationIsCompleteAndIdempotent expects further calls to return the same object and load
    // nothing more.
    LocalFontConfig::registerFonts();
    // The executable's folder holds no resource file here; open the build's copy.
    QVERIFY(!LocalFontConfig::openFontsResource(QDir::temp().filePath("no-such-fonts.rcc")));
    // VELMORA_BINARY_DIR has to be set by whoever starts the test. When it is unset the path
    // shrinks to /src/velmora-fonts.rcc, and the check below fails with that path in its message.
    const QString built = qEnvironmentVariable("VELMORA_BINARY_DIR") + "/src/velmora-fonts.rcc";
    QVERIFY2(LocalFontConfig::openFontsResource(built), qPrintable(built));
    // Opening the same file a second time has to report success too, so callers need not remember
    // whether it is already open.
    QVERIFY(LocalFontConfig::openFontsResource(built));
}

void TestLocalFontConfig::familyPerLanguage_data()
{
    // The first three rows have a family of their own. English, Vietnamese, a language without a
    // row and an empty language code all end at Noto Sans, so that family is the fallback and not
    // just the English choice.
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("family");

    QTest::newRow("Chinese") << "zh"
                             << "Noto Sans SC";
    QTest::newRow("Thai") << "th"
                          << "Noto Sans Thai";
    QTest::newRow("Lao") << "lo"
                         << "Noto Sans Lao";
    QTest::newRow("English") << "en"
                             << "Noto Sans";
    QTest::newRow("Vietnamese") << "vi"
                                << "Noto Sans";
    QTest::newRow("a language without its own row") << "ja"
                                                    << "Noto Sans";
    QTest::newRow("no language") << ""
                                 << "Noto Sans";
}

// getTextTheme follows the same rule in every one of its styles, for both brightnesses.
void TestLocalFontConfig::familyPerLanguage()
{
    QFETCH(QString, language);
    QFETCH(QString, family);

    QCOMPARE(LocalFontConfig::fontFamilyForLanguage(language), family);
    for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
        // The theme is built anew for each brightness, so a family set in only one of the two
        // branches is noticed. With "th", each role of both themes must name Noto Sans Thai.
        const TextTheme theme = LocalFontConfig::getTextTheme(brightness, language);
        for (const TextStyleRole role : TextTheme::roles())
            QCOMPARE(theme.style(role).font.family(), family);
    }
}

void TestLocalFontConfig::typeScale_data()
{
    // Sizes are in pixels and weights are on Qt's scale, where 400 is Normal and 500 is Medium.
    // Only body small and label small use the secondary colour; the other small sizes keep the
    // main one.
    QTest::addColumn<TextStyleRole>("role");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("weight");
    QTest::addColumn<bool>("secondary");

    QTest::newRow("display large")
        << TextStyleRole::DisplayLarge << "displayLarge" << 57 << 400 << false;
    QTest::newRow("display medium")
        << TextStyleRole::DisplayMedium << "displayMedium" << 45 << 400 << false;
    QTest::newRow("display small")
        << TextStyleRole::DisplaySmall << "displaySmall" << 36 << 400 << false;
    QTest::newRow("headline large")
        << TextStyleRole::HeadlineLarge << "headlineLarge" << 32 << 400 << false;
    QTest::newRow("headline medium")
        << TextStyleRole::HeadlineMedium << "headlineMedium" << 28 << 400 << false;
    QTest::newRow("headline small")
        << TextStyleRole::HeadlineSmall << "headlineSmall" << 24 << 400 << false;
    QTest::newRow("title large") << TextStyleRole::TitleLarge << "titleLarge" << 22 << 400 << false;
    QTest::newRow("title medium") << TextStyleRole::TitleMedium << "titleMedium" << 16 << 500
                                  << false;
    QTest::newRow("title small") << TextStyleRole::TitleSmall << "titleSmall" << 14 << 500 << false;
    QTest::newRow("body large") << TextStyleRole::BodyLarge << "bodyLarge" << 16 << 400 << false;
    QTest::newRow("body medium") << TextStyleRole::BodyMedium << "bodyMedium" << 14 << 400 << false;
    QTest::newRow("body small") << TextStyleRole::BodySmall << "bodySmall" << 12 << 400 << true;
    QTest::newRow("label large") << TextStyleRole::LabelLarge << "labelLarge" << 14 << 500 << false;
    QTest::newRow("label medium") << TextStyleRole::LabelMedium << "labelMedium" << 12 << 500
                                  << false;
    QTest::newRow("label small") << TextStyleRole::LabelSmall << "labelSmall" << 11 << 500 << true;
}

void TestLocalFontConfig::typeScale()
{
    QFETCH(TextStyleRole, role);
    QFETCH(QString, name);
    QFETCH(int, size);
    QFETCH(int, weight);
    QFETCH(bool, secondary);

    // Main text: #2A1030 on light, white on dark; secondary: 62 % and 85 % of them.
    const QColor lightColour = QColor::fromString(secondary ? "#9E2A1030" : "#FF2A1030");
    // The strings are in #AARRGGBB order, so the opacity comes first: 0.62 * 255 is about 158,
    // which is 9E, and 0.85 * 255 is about 217, which is D9. FF is fully opaque.
    const QColor darkColour = QColor::fromString(secondary ? "#D9FFFFFF" : "#FFFFFFFF");

    const TextStyle light = LocalFontConfig::getTextTheme(Brightness::Light, "en").style(role);
    const TextStyle dark = LocalFontConfig::getTextTheme(Brightness::Dark, "en").style(role);
    // Size and weight must not depend on the brightness; only the colours compared after the loop
    // may differ.
    for (const TextStyle &style : {light, dark}) {
        QCOMPARE(style.font.pixelSize(), size);
        QCOMPARE(int(style.font.weight()), weight);
    }
    // The text form holds eight bits per channel, so two colours whose finer internal alpha values
    // differ slightly still match. HexArgb is needed because the default form drops the alpha,
    // which is all that separates main from secondary text.
    QCOMPARE(light.color.name(QColor::HexArgb), lightColour.name(QColor::HexArgb));
    QCOMPARE(dark.color.name(QColor::HexArgb), darkColour.name(QColor::HexArgb));
    // Screens name the style in the textStyle property, so the name is part of the contract.
    QCOMPARE(TextTheme::name(role), name);
}

void TestLocalFontConfig::hanStandIn_data()
{
    // The order of the installed list matters: when no preferred family qualifies, the first one
    // that covers Han wins. The second list is what the coverage check will say yes to.
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QStringList>("coveringHan");
    QTest::addColumn<QString>("expected");

    // AR PL UMing comes first and covers Han, yet loses to the preferred name at the end of the
    // list. A plain first-match search would fail this row.
    QTest::newRow("Noto CJK wins over an earlier Han family")
        << QStringList{"AR PL UMing", "DejaVu Sans", "Noto Sans CJK SC"}
        << QStringList{"AR PL UMing", "Noto Sans CJK SC"} << "Noto Sans CJK SC";
    QTest::newRow("Windows: YaHei wins over SimSun")
        << QStringList{"Arial", "SimSun", "Microsoft YaHei", "Segoe UI"}
        << QStringList{"SimSun", "Microsoft YaHei"} << "Microsoft YaHei";
    QTest::newRow("no preferred family: first that covers Han")
        << QStringList{"DejaVu Sans", "AR PL UMing", "Droid Sans Fallback"}
        << QStringList{"AR PL UMing", "Droid Sans Fallback"} << "AR PL UMing";
    // Noto Sans CJK SC is installed but absent from the covering list, so its name alone must not
    // be enough to win.
    QTest::newRow("a preferred name without Han glyphs is passed over")
        << QStringList{"Noto Sans CJK SC", "WenQuanYi Zen Hei"} << QStringList{"WenQuanYi Zen Hei"}
        << "WenQuanYi Zen Hei";
    QTest::newRow("nothing covers Han")
        << QStringList{"DejaVu Sans", "Noto Sans"} << QStringList{} << "";
    QTest::newRow("no fonts at all") << QStringList{} << QStringList{} << "";
}

void TestLocalFontConfig::hanStandIn()
{
    QFETCH(QStringList, installed);
    QFETCH(QStringList, coveringHan);
    QFETCH(QString, expected);

    const QSet<QString> han(coveringHan.cbegin(), coveringHan.cend());
    // The coverage test is passed in as a function, so the choice can be checked for Windows and
    // Linux font sets on whatever machine runs the test.
    const QString picked = LocalFontConfig::pickHanFamily(
        installed, [&han](const QString &family) { return han.contains(family); });
    QCOMPARE(picked, expected);
}

void TestLocalFontConfig::bundledFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("family");
    QTest::addColumn<bool>("bold");
    // A character the family exists for, given as a Unicode code point. It is unsigned so that
    // QRawFont::supportsCharacter takes it as UCS-4.
    QTest::addColumn<uint>("sample");

    QTest::newRow("Noto Sans regular") << ":/velmora/fonts/NotoSans-Regular.ttf"
                                       << "Noto Sans" << false << 0x1EC7u; // ệ
    QTest::newRow("Noto Sans bold") << ":/velmora/fonts/NotoSans-Bold.ttf"
                                    << "Noto Sans" << true << 0x1EC7u;
    QTest::newRow("Noto Sans Thai regular") << ":/velmora/fonts/NotoSansThai-Regular.ttf"
                                            << "Noto Sans Thai" << false << 0x0E01u;
    QTest::newRow("Noto Sans Thai bold") << ":/velmora/fonts/NotoSansThai-Bold.ttf"
                                         << "Noto Sans Thai" << true << 0x0E01u;
    QTest::newRow("Noto Sans Lao regular") << ":/velmora/fonts/NotoSansLao-Regular.ttf"
                                           << "Noto Sans Lao" << false << 0x0E81u;
    QTest::newRow("Noto Sans Lao bold") << ":/velmora/fonts/NotoSansLao-Bold.ttf"
                                        << "Noto Sans Lao" << true << 0x0E81u;
}

// Reads each bundled file straight from the resources, so the check does not depend on which
// fonts the machine running the test has installed.
void TestLocalFontConfig::bundledFiles()
{
    QFETCH(QString, file);
    QFETCH(QString, family);
    QFETCH(bool, bold);
    QFETCH(uint, sample);

    // Ties the table to the shipped list: a file renamed in one place only is caught before its
    // contents are looked at.
    QVERIFY(LocalFontConfig::bundledFontFiles().contains(file));
    QFile resource(file);
    QVERIFY2(resource.open(QIODevice::ReadOnly), qPrintable(file));
    // QRawFont parses the bytes without the font database, so an installed font of the same name
    // cannot answer in its place. The pixel size of 16 has no influence on the checks that follow.
    const QRawFont raw(resource.readAll(), 16);
    QVERIFY(raw.isValid());
    QCOMPARE(raw.familyName(), family);
    // A bold file may be Bold or heavier, while a regular file must be exactly Normal. Two files
    // of one family with the same weight would leave the font matcher nothing to tell them apart
    // by.
    if (bold)
        QVERIFY2(raw.weight() >= QFont::Bold, qPrintable(QString::number(raw.weight())));
    else
        QCOMPARE(raw.weight(), int(QFont::Normal));
    QVERIFY(raw.supportsCharacter(sample));

    // What a system without the family loads: the font database reads it in place.
    const int id = LocalFontConfig::addResourceFont(file);
    // Qt's application font ids start at 0 and -1 reports a failure, so 0 is a valid id here.
    QVERIFY(id >= 0);
    QCOMPARE(QFontDatabase::applicationFontFamilies(id), QStringList{family});
    // Undoes the registration. Left in, this font would take the id after the registered ones,
    // which registrationIsCompleteAndIdempotent expects to have no families.
    QVERIFY(QFontDatabase::removeApplicationFont(id));
}

void TestLocalFontConfig::registrationIsCompleteAndIdempotent()
{
    const FontRegistration &first = LocalFontConfig::registerFonts();
    QVERIFY2(first.failedFiles.isEmpty(), qPrintable(first.failedFiles.join(u", ")));
    // Each family comes from the system or from the bundled files, never from both.
    for (const QString &family : QStringList{"Noto Sans", "Noto Sans Thai", "Noto Sans Lao"}) {
        // Comparing two bools with != is an exclusive or: it fails when both lists name the family
        // and also when neither does.
        QVERIFY2(first.bundledFamilies.contains(family) != first.installedFamilies.contains(family),
            qPrintable(family));
        QVERIFY2(QFontDatabase::hasFamily(family), qPrintable(family));
    }

    // "Noto Sans SC" is either installed or mapped onto an installed family.
    QVERIFY(!first.hanFamily.isEmpty());
    QVERIFY(QFontDatabase::hasFamily(first.hanFamily));
    // Both sides are lowered because the substitution table need not keep the letter case it was
    // given. Joining the list makes an unexpected second substitute show up as a mismatch.
    if (first.hanFamily != u"Noto Sans SC")
        QCOMPARE(
            QFont::substitutes("Noto Sans SC").join(u'|').toLower(), first.hanFamily.toLower());

    // Comparing addresses shows that the second call hands back the stored result and not an equal
    // copy of it.
    const FontRegistration &second = LocalFontConfig::registerFonts();
    QCOMPARE(&second, &first);
    // Application font ids are handed out in order: a second load would have taken the next one.
    const int loaded = int(first.registeredFiles.size());
    // With six loaded files the ids run from 0 to 5, so id 5 must have a family and id 6 must have
    // none. With no loaded files there is no last id to ask about, and only id 0 is checked to be
    // empty.
    if (loaded > 0)
        QVERIFY(!QFontDatabase::applicationFontFamilies(loaded - 1).isEmpty());
    QVERIFY(QFontDatabase::applicationFontFamilies(loaded).isEmpty());
    // A repeated registration must not append the same substitute again. When the real family is
    // installed, the table has to stay empty for it.
    QCOMPARE(QFont::substitutes("Noto Sans SC").size(), first.hanFamily == u"Noto Sans SC" ? 0 : 1);
}

void TestLocalFontConfig::onlyMissingFamiliesAreLoaded_data()
{
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QStringList>("expected");

    const QStringList all = LocalFontConfig::bundledFontFiles();
    QTest::newRow("bare system: every file") << QStringList() << all;
    QTest::newRow("all three installed: none")
        << QStringList{"Noto Sans", "Noto Sans Thai", "Noto Sans Lao"} << QStringList();
    // mid(2) drops the first two entries, so this row relies on the bundled list starting with the
    // regular and bold files of Noto Sans. The comparison is ordered, which pins that order down.
    QTest::newRow("Latin only installed: Thai and Lao") << QStringList{"Noto Sans"} << all.mid(2);
    // Names that only begin like a bundled family do not count as that family: neither Noto Sans
    // SC nor Noto Sans Thai UI may keep a file from being loaded.
    QTest::newRow("unrelated families change nothing")
        << QStringList{"Noto Sans SC", "Noto Sans Thai UI", "DejaVu Sans"} << all;
}

void TestLocalFontConfig::onlyMissingFamiliesAreLoaded()
{
    QFETCH(QStringList, installed);
    QFETCH(QStringList, expected);
    QCOMPARE(LocalFontConfig::filesToRegister(
                 [&](const QString &family) { return installed.contains(family); }),
        expected);
}

void TestLocalFontConfig::scriptsRenderInTheirFamily_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<uint>("character");
    QTest::addColumn<bool>("supported");

    QTest::newRow("Thai ko kai") << "Noto Sans Thai" << false << 0x0E01u << true;
    QTest::newRow("Thai ko kai, bold") << "Noto Sans Thai" << true << 0x0E01u << true;
    QTest::newRow("Lao ko") << "Noto Sans Lao" << false << 0x0E81u << true;
    QTest::newRow("Lao ko, bold") << "Noto Sans Lao" << true << 0x0E81u << true;
    // Noto Sans SC may be just a mapped name, so this row also shows that a font asked for under
    // that name reaches real Han glyphs.
    QTest::newRow("Han zhong") << "Noto Sans SC" << false << 0x4E2Du << true;
    QTest::newRow("Vietnamese e with circumflex and dot")
        << "Noto Sans" << false << 0x1EC7u << true;
    // The check looks at the resolved font itself, not at fallbacks: Latin Noto Sans has no Thai.
    QTest::newRow("control: Thai is not in Noto Sans") << "Noto Sans" << false << 0x0E01u << false;
}

void TestLocalFontConfig::scriptsRenderInTheirFamily()
{
    QFETCH(QString, family);
    QFETCH(bool, bold);
    QFETCH(uint, character);
    QFETCH(bool, supported);

    QFont font(family);
    font.setPixelSize(16);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);

    // A font requested as Noto Sans SC resolves to the Han family found at registration, so that
    // name is the one to compare with. The other families must resolve to themselves.
    const QString expectedFamily
        = family == u"Noto Sans SC" ? LocalFontConfig::registerFonts().hanFamily : family;
    QCOMPARE(QFontInfo(font).family().toLower(), expectedFamily.toLower());

    // Goes from the request to the font actually chosen, so a silent replacement by another family
    // shows in its name and glyph coverage.
    const QRawFont raw = QRawFont::fromFont(font);
    QVERIFY(raw.isValid());
    QCOMPARE(raw.familyName().toLower(), expectedFamily.toLower());
    QCOMPARE(raw.supportsCharacter(character), supported);
    // The metrics are asked only about supported characters; for the control row the raw font's
    // answer is the whole check.
    if (supported)
        QVERIFY(QFontMetrics(font).inFontUcs4(character));
}

// The generated main creates the application object that the font database needs. The moc file is
// included below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestLocalFontConfig)
#include "tst_local_font_config.moc"
