/*
 * Draws icons through MaterialIcons and judges them by the pixels they leave, with no reference
 * pictures. inkOf boils a pixmap down to a pixel count, a bounding rectangle and a colour flag,
 * and the size, centring and colour checks work on those. The limits are loose enough to allow for
 * different glyph shapes, but they still catch an empty picture, a filled square or a glyph pushed
 * to one side. The unknown name runs through the same measurement and must leave no ink.
 */
#include "ui/material_icons.h"

#include <QImage>
#include <QTest>

namespace {

struct Ink
{
    int pixels = 0; // pixels with any coverage
    QRect bounds; // where they are
    bool onlyColour = true; // every covered pixel has the requested colour
};

Ink inkOf(const QPixmap &pixmap, const QColor &colour)
{
    Ink ink;
    // One fixed format with alpha means that the scan below does not depend on how the platform
    // stores a pixmap.
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() == 0)
                continue;
            ++ink.pixels;
            // Uniting with a null QRect gives the other rectangle, so the first covered pixel sets
            // the bounds without a special case.
            ink.bounds |= QRect(x, y, 1, 1);
            // Partly covered edge pixels are left out, as rounding in premultiplied storage can
            // shift their colour slightly.
            if (pixel.alpha() == 255 && pixel.rgb() != colour.rgb())
                ink.onlyColour = false;
        }
    }
    return ink;
}

} // namespace

class TestMaterialIcons : public QObject
{
    Q_OBJECT

private slots:
    void knownNamesDrawCentredInTheirColour_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("size");
        QTest::newRow("language, 24") << "language" << 24;
        QTest::newRow("lock, 24") << "lock" << 24;
        QTest::newRow("visibility_off, 24") << "visibility_off" << 24;
        QTest::newRow("key, 40") << "key" << 40;
        QTest::newRow("arrow_back, 18") << "arrow_back" << 18;
    }

    void knownNamesDrawCentredInTheirColour()
    {
        QFETCH(QString, name);
        QFETCH(int, size);
        QVERIFY(MaterialIcons::font().isValid());
        QVERIFY(MaterialIcons::codepoint(name) != 0);

        const QColor colour(0x19, 0x76, 0xD2);
        const QPixmap pixmap = MaterialIcons::pixmap(name, colour, size);
        QCOMPARE(pixmap.deviceIndependentSize().toSize(), QSize(size, size));
        const Ink ink = inkOf(pixmap, colour);
        // A real glyph covers a fair part of its square and is not a filled box.
        QVERIFY2(ink.pixels > size * size / 10, qPrintable(QString::number(ink.pixels)));
        QVERIFY(ink.pixels < size * size);
        QVERIFY(ink.onlyColour);
        // The glyph's box sits in the middle: the margins on opposite sides differ by little.
        const int left = ink.bounds.left();
        // QRect::right() is the last column inside the rectangle. In a 24 pixel wide pixmap, ink
        // in columns 3 to 20 gives margins of 3 and 23 - 20 = 3.
        const int right = pixmap.width() - 1 - ink.bounds.right();
        const int top = ink.bounds.top();
        const int bottom = pixmap.height() - 1 - ink.bounds.bottom();
        // The allowed difference grows with the size: 2 pixels at 18, 3 at 24 and 5 at 40.
        QVERIFY2(qAbs(left - right) <= qMax(2, size / 8),
            qPrintable(QStringLiteral("%1 %2").arg(left).arg(right)));
        QVERIFY2(qAbs(top - bottom) <= qMax(2, size / 8),
            qPrintable(QStringLiteral("%1 %2").arg(top).arg(bottom)));
    }

    // The bundled font is cut down to the known names' glyphs: each of them is there and draws.
    void everyKnownNameHasItsGlyph()
    {
        const QStringList names = MaterialIcons::knownNames();
        QVERIFY(names.size() > 50);
        for (const QString &name : names) {
            QVERIFY2(MaterialIcons::font().supportsCharacter(MaterialIcons::codepoint(name)),
                qPrintable(name));
            const Ink ink = inkOf(MaterialIcons::pixmap(name, Qt::black, 24), Qt::black);
            // Lower than the tenth of the square asked for above (57 pixels at size 24), because
            // this loop also meets the thinnest glyphs.
            QVERIFY2(ink.pixels > 24, qPrintable(name));
        }
    }

    void differentIconsDiffer()
    {
        const QImage lock = MaterialIcons::pixmap(u"lock", Qt::black).toImage();
        const QImage email = MaterialIcons::pixmap(u"email", Qt::black).toImage();
        QVERIFY(lock != email);
    }

    void unknownNameDrawsNothing()
    {
        QCOMPARE(MaterialIcons::codepoint(u"no_such_icon"), char32_t(0));
        const Ink ink = inkOf(MaterialIcons::pixmap(u"no_such_icon", Qt::black, 24), Qt::black);
        QCOMPARE(ink.pixels, 0);
    }
};

QTEST_MAIN(TestMaterialIcons)
#include "tst_material_icons.moc"
