// Country detection from node names, flag emoji, and the flag pictures: the four spellings in
// order, the double-size drawing on 2x screens, the bundled set, and the fallbacks.

#include "screens/country_flags.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The codes of the keyword table; each needs a picture, since Windows draws no flag emoji.
const QStringList kTableCodes = {"HK", "JP", "US", "TW", "SG", "KR", "VN", "LA", "GB", "DE", "FR",
    "RU", "CA", "AU", "CN", "MO", "MY", "PH", "TH", "ID", "IN", "KH", "TR", "AE", "SA", "IL", "IT",
    "ES", "PT", "NL", "SE", "NO", "DK", "FI", "PL", "CZ", "HU", "RO", "BG", "GR", "CH", "AT", "BE",
    "IE", "NZ", "AR", "BR", "CL", "MX", "CO", "PE", "ZA", "EG", "PK", "BD", "NP", "IR", "IQ"};

// Saves a one-colour PNG. The format is passed explicitly, so the case of the file's suffix plays
// no part.
void writeSquare(const QString &path, const QColor &color, int side)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(color);
    QVERIFY(image.save(path, "PNG"));
}

// Reads the middle device pixel, for example (28, 28) of a 56 pixel picture, well away from edges
// that scaling could blend.
QColor centreColour(const QPixmap &pixmap)
{
    const QImage image = pixmap.toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

} // namespace

// Tests the flag functions from the name of a node down to the pixels. The first tables turn names
// into codes and codes into emoji; the next ones write coloured squares into a temporary folder,
// so that the colour of the result tells which file was picked. The last ones check the bundled
// pictures, the label and the pixmap, including what stands in when a code or a picture is
// missing. No state is shared between the tests.
class TestCountryFlags : public QObject
{
    Q_OBJECT

private slots:
    void countryCodeFromName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("code");
        // The prefix rule wants a word boundary after the two letters.
        QTest::newRow("prefix") << "US 01"
                                << "US";
        QTest::newRow("prefix after spaces") << "  sg-02"
                                             << "SG";
        QTest::newRow("prefix before a dash") << "AU-Sydney"
                                              << "AU";
        // Letters and digits are both word characters, so there is no boundary between "hk" and
        // "01" and the prefix rule does not apply; the keyword finds the code.
        QTest::newRow("no boundary, keyword row 1") << "hk01"
                                                    << "HK";
        QTest::newRow("underscore is a word character") << "jp_tokyo"
                                                        << "JP";
        // The prefix rule takes two letters as they are, without looking them up: QQ is not in
        // kTableCodes.
        QTest::newRow("unknown code by prefix") << "QQ 1"
                                                << "QQ";
        // Keyword rows.
        QTest::newRow("keyword hong") << "Hong Kong 02"
                                      << "HK";
        QTest::newRow("Chinese JP") << "日本 东京"
                                    << "JP";
        QTest::newRow("Chinese US") << "美国 洛杉矶"
                                    << "US";
        QTest::newRow("Chinese before a flag emoji") << "\U0001F1ED\U0001F1F0 香港 IPLC"
                                                     << "HK";
        QTest::newRow("standalone us") << "Virginia US"
                                       << "US";
        // "us" counts only as a word of its own, while "at" matches anywhere, here in the middle
        // of "st-at-us".
        QTest::newRow("us inside a word is not US") << "status"
                                                    << "AT";
        QTest::newRow("standalone aus") << "Sydney aus"
                                        << "AU";
        QTest::newRow("australia") << "Australia 1"
                                   << "AU";
        // "austria" begins with "au", so its row has to be tried before one that looks for "au".
        QTest::newRow("austria before au") << "Austria"
                                           << "AT";
        QTest::newRow("indonesia before india") << "Indonesia"
                                                << "ID";
        QTest::newRow("standalone in") << "Mumbai in"
                                       << "IN";
        // Short keywords hit inside longer words; the first row in order wins.
        QTest::newRow("es in angeles") << "Los Angeles"
                                       << "ES";
        // Pins the order of the keyword rows: "seoul" begins with "se", so the answer is SE and
        // not KR. Moving rows in the keyword table changes results like this one.
        QTest::newRow("se in seoul") << "Seoul"
                                     << "SE";
        // The match is inside the word, "chi-ca-go", so the code is CA although the city is in the
        // US.
        QTest::newRow("ca in chicago") << "Chicago"
                                       << "CA";
        QTest::newRow("fr in frankfurt") << "Frankfurt"
                                         << "FR";
        QTest::newRow("upper case folds") << "LONDON UNITED KINGDOM"
                                          << "GB";
        // No code.
        QTest::newRow("tokyo") << "Tokyo"
                               << "";
        QTest::newRow("amsterdam") << "Amsterdam"
                                   << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("digits") << "0123"
                                << "";
    }
    void countryCodeFromName()
    {
        QFETCH(QString, name);
        QFETCH(QString, code);
        // The leading :: is needed because this slot has the same name as the free function and
        // would hide it.
        QCOMPARE(::countryCodeFromName(name), code);
    }

    void flagEmoji_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("emoji");
        // A letter becomes U+1F1E6 plus its distance from A: G is 6 further, giving 1F1EC, and B
        // is 1 further, giving 1F1E7.
        QTest::newRow("GB") << "GB" << QString::fromUcs4(U"\U0001F1EC\U0001F1E7");
        QTest::newRow("lower case") << "jp" << QString::fromUcs4(U"\U0001F1EF\U0001F1F5");
        // The same sum without a letter check: "1" lies 16 below "A", so 1F1E6 minus 16 gives
        // 1F1D6.
        QTest::newRow("digits need not be letters")
            << "12" << QString::fromUcs4(U"\U0001F1D6\U0001F1D7");
        // Anything but exactly two characters gives the fallback symbol.
        QTest::newRow("one letter") << "G" << kNoFlagEmoji;
        QTest::newRow("three letters") << "GBR" << kNoFlagEmoji;
        QTest::newRow("empty") << "" << kNoFlagEmoji;
    }
    void flagEmoji()
    {
        QFETCH(QString, code);
        QFETCH(QString, emoji);
        QCOMPARE(countryCodeToFlagEmoji(code), emoji);
    }

    void flagEmojiFromName()
    {
        // The fallback is written out as a code point instead of kNoFlagEmoji, which pins the
        // symbol itself.
        QCOMPARE(::flagEmojiFromName("Tokyo"), QString::fromUcs4(U"\U0001F4F6"));
        QCOMPARE(::flagEmojiFromName("日本 01"), QString::fromUcs4(U"\U0001F1EF\U0001F1F5"));
    }

    // Files present in a folder (name → colour) and which colour the picture must show.
    void pictureSpellings_data()
    {
        // The two lists run in parallel: colours[i] is painted into files[i], and "broken" writes
        // bytes that are no picture. An empty expected colour means a null pixmap.
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("colours");
        QTest::addColumn<QString>("expected");
        // The first four rows each drop the spelling that won before, which fixes the order as
        // ZZ.png, zz.png, ZZ.PNG, zz.PNG.
        QTest::newRow("upper .png first") << QStringList{"ZZ.png", "zz.png", "ZZ.PNG"}
                                          << QStringList{"red", "green", "blue"} << "red";
        QTest::newRow("then lower .png") << QStringList{"zz.png", "ZZ.PNG", "zz.PNG"}
                                         << QStringList{"green", "blue", "yellow"} << "green";
        QTest::newRow("then upper .PNG")
            << QStringList{"ZZ.PNG", "zz.PNG"} << QStringList{"blue", "yellow"} << "blue";
        QTest::newRow("then lower .PNG")
            << QStringList{"zz.PNG"} << QStringList{"yellow"} << "yellow";
        // A file that exists but does not decode must not end the search; the last spelling is
        // still found.
        QTest::newRow("a broken file is skipped")
            << QStringList{"ZZ.png", "zz.PNG"} << QStringList{"broken", "yellow"} << "yellow";
        QTest::newRow("none") << QStringList{} << QStringList{} << "";
    }
    void pictureSpellings()
    {
#ifdef Q_OS_WIN
        QSKIP("Windows file names ignore case: the spellings name one file");
#endif
        QFETCH(QStringList, files);
        QFETCH(QStringList, colours);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (qsizetype i = 0; i < files.size(); ++i) {
            const QString path = dir.filePath(files.at(i));
            if (colours.at(i) == "broken") {
                // The file is closed when it goes out of scope at the end of this block, so its
                // bytes are on disk before the lookup reads them.
                QFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write("not a picture");
            } else {
                writeSquare(path, QColor(colours.at(i)), 56);
            }
        }
        // Asked for in lower case, yet ZZ.png is expected to win first: the function makes the
        // upper-case spelling itself.
        const QPixmap picture = flagPictureForCode("zz", kFlagSize, 1.0, dir.path() + '/');
        if (expected.isEmpty()) {
            QVERIFY(picture.isNull());
            // A null pixmap has no size or centre pixel to compare.
            return;
        }
        QCOMPARE(picture.size(), QSize(kFlagSize, kFlagSize));
        QCOMPARE(centreColour(picture), QColor(expected));
    }

    void doubleSizeDrawingOnHighDensityScreens_data()
    {
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("devicePixels");
        // The colour names the source file, red for the plain drawing and green for the @2x one.
        // The width is 28 times the ratio.
        QTest::newRow("1x takes the plain drawing") << 1.0 << "red" << 28;
        QTest::newRow("2x takes the double one") << 2.0 << "green" << 56;
        // 28 * 1.5 is 42 device pixels, so the 56 pixel drawing is shrunk where the 28 pixel one
        // would have to be enlarged.
        QTest::newRow("1.5x scales the double one") << 1.5 << "green" << 42;
    }
    void doubleSizeDrawingOnHighDensityScreens()
    {
        QFETCH(qreal, ratio);
        QFETCH(QString, expected);
        QFETCH(int, devicePixels);
        QTemporaryDir dir;
        writeSquare(dir.filePath("ZZ.png"), QColor("red"), 28);
        writeSquare(dir.filePath("ZZ@2x.png"), QColor("green"), 56);
        const QPixmap picture = flagPictureForCode("ZZ", kFlagSize, ratio, dir.path() + '/');
        // QPixmap::width counts device pixels and is not divided by the ratio.
        QCOMPARE(picture.width(), devicePixels);
        QCOMPARE(picture.devicePixelRatio(), ratio);
        QCOMPARE(centreColour(picture), QColor(expected));
    }

    // Every code of the table has a round picture, sharp at 1x and 2x.
    void bundledPicturesCoverTheTable()
    {
        for (const QString &code : kTableCodes) {
            for (const qreal ratio : {1.0, 2.0}) {
                // With no folder argument the lookup falls back to its default, the bundled set.
                const QPixmap picture = flagPictureForCode(code, kFlagSize, ratio);
                QVERIFY2(!picture.isNull(), qPrintable(code));
                QCOMPARE(picture.width(), qRound(kFlagSize * ratio));
                const QImage image = picture.toImage();
                // An opaque centre together with a transparent corner is what the test takes as a
                // round picture.
                QVERIFY2(image.pixelColor(image.width() / 2, image.height() / 2).alpha() == 255,
                    qPrintable(code));
                QVERIFY2(image.pixelColor(0, 0).alpha() == 0, qPrintable(code + " is not round"));
            }
        }
    }

    void flagWidget_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text"); // empty: a picture
        QTest::newRow("picture") << "日本 01"
                                 << "";
        QTest::newRow("no code") << "Tokyo" << kNoFlagEmoji;
        // QQ has no picture in any spelling: its emoji stands in.
        QTest::newRow("code without picture")
            << "QQ 1" << QString::fromUcs4(U"\U0001F1F6\U0001F1F6");
    }
    void flagWidget()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        // The function hands back a widget that the test has to delete.
        std::unique_ptr<QWidget> widget(_flagWidgetFromName(name));
        auto *label = qobject_cast<QLabel *>(widget.get());
        QVERIFY(label);
        if (text.isEmpty()) {
            QVERIFY(!label->pixmap().isNull());
            // The label keeps its logical size, whatever the pixel ratio of the screen the test
            // runs on.
            QCOMPARE(label->size(), QSize(kFlagSize, kFlagSize));
            QVERIFY(label->text().isEmpty());
        } else {
            QVERIFY(label->pixmap().isNull());
            QCOMPARE(label->text(), text);
            // The emoji is set at the picture's size, so a row looks alike with either.
            QCOMPARE(label->font().pixelSize(), kFlagSize);
        }
    }

    // The list paints a pixmap for every row, whether or not a picture exists.
    void pixmapForEveryName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("picture") << "US 01";
        QTest::newRow("no code") << "Tokyo";
        QTest::newRow("code without picture") << "QQ 1";
    }
    void pixmapForEveryName()
    {
        QFETCH(QString, name);
        const QPixmap pixmap = flagPixmapForName(name, kFlagSize, 2.0);
        // 28 logical pixels at ratio 2 make 56 device pixels, for the emoji fallback as well as
        // for a picture.
        QCOMPARE(pixmap.size(), QSize(56, 56));
        QCOMPARE(pixmap.devicePixelRatio(), 2.0);
        const QImage image = pixmap.toImage();
        int drawn = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                drawn += image.pixelColor(x, y).alpha() > 0 ? 1 : 0;
        // The fonts decide how an emoji looks, so the test asks only for coverage: more than 56 *
        // 56 / 10 = 313 pixels that are not fully transparent.
        QVERIFY2(drawn > 56 * 56 / 10, "the fallback drew next to nothing");
    }
};

QTEST_MAIN(TestCountryFlags)
#include "tst_country_flags.moc"
