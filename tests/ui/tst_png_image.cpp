// The window's pictures are read by Qt's own PNG reader: no image-format plugin is loaded for
// them, and a file that is not a PNG picture reads as null whatever its name.

#include "screens/connect_picture.h"
#include "screens/country_flags.h"
#include "ui/png_image.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The image-format plugins mapped into this process (Linux; empty elsewhere).
QStringList loadedImagePlugins()
{
    QStringList plugins;
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return plugins;
    // Each line is one mapping, and the columns before the path hold no slash, so the first slash
    // starts the path.
    for (const QByteArray &line : maps.readAll().split('\n')) {
        if (line.contains("/imageformats/")) {
            const QString path = QString::fromUtf8(line.mid(line.indexOf('/')));
            // A library is mapped in several segments and would otherwise be listed several times.
            if (!plugins.contains(path))
                plugins.append(path);
        }
    }
    return plugins;
}

} // namespace

// The order of the tests matters, and QTest runs them as declared. read() saves pictures through
// QImage, which may load plugins, and these stay mapped for the rest of the process.
class TestPngImage : public QObject
{
    Q_OBJECT

private slots:
    // First, before anything in this process has asked Qt to find a reader or writer itself.
    void dashboardPicturesLoadNoImagePlugin()
    {
        // Without the file the plugin list is always empty, so the test is skipped rather than
        // passed for nothing.
        if (!QFile::exists(QStringLiteral("/proc/self/maps")))
            QSKIP("needs /proc/self/maps");
        for (const auto state : {ConnectPicture::State::Off, ConnectPicture::State::Open}) {
            const QImage picture = PngImage::read(ConnectPicture::assetPath(state));
            QCOMPARE(picture.width(), ConnectPicture::kSize * ConnectPicture::kAssetScale);
            QVERIFY(!ConnectPicture::pixmap(state, 1.0).isNull());
        }
        // One code in upper case and one in lower case: both must find their flag.
        for (const QString &code : {QStringLiteral("HK"), QStringLiteral("jp")}) {
            for (const qreal ratio : {1.0, 2.0})
                QVERIFY(!flagPictureForCode(code, kFlagSize, ratio).isNull());
        }
        QCOMPARE(loadedImagePlugins(), QStringList());
    }

    void read_data()
    {
        // Besides naming an encoder, an empty format writes a broken file and "-" writes none.
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("readable");
        QTest::newRow("PNG") << QByteArray("PNG") << "picture.png" << true;
        QTest::newRow("PNG, upper-case suffix") << QByteArray("PNG") << "picture.PNG" << true;
        QTest::newRow("PNG without a suffix") << QByteArray("PNG") << "picture" << true;
        QTest::newRow("BMP named .png") << QByteArray("BMP") << "picture.png" << false;
        QTest::newRow("not a picture") << QByteArray() << "picture.png" << false;
        QTest::newRow("missing") << QByteArray("-") << "picture.png" << false;
    }
    void read()
    {
        QFETCH(QByteArray, format);
        QFETCH(QString, name);
        QFETCH(bool, readable);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(name);
        if (format.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The signature is right but no picture follows, so a check of the first bytes alone
            // would not do.
            file.write("\x89PNG\r\n\x1a\n but cut short");
        } else if (format != "-") {
            // Unequal sides would reveal swapped width and height.
            QImage image(8, 6, QImage::Format_ARGB32);
            image.fill(QColor(10, 120, 200));
            // The format is given explicitly because the suffix is missing or wrong in some rows.
            QVERIFY(image.save(path, format.constData()));
        }
        const QImage picture = PngImage::read(path);
        QCOMPARE(!picture.isNull(), readable);
        if (readable) {
            QCOMPARE(picture.size(), QSize(8, 6));
            // PNG is lossless, so the colour must match exactly.
            QCOMPARE(picture.pixelColor(3, 3), QColor(10, 120, 200));
        }
    }
};

QTEST_MAIN(TestPngImage)
#include "tst_png_image.moc"
