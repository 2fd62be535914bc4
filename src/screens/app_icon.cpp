/*
 * Draws the shield emblem from vector shapes and serves it as window icon, tray icon, splash
 * picture and raw pixels. The icon engine, image and trayIcon all end in paint, so a change to the
 * shapes there reaches each painted size. The splash prefers bundled pixels and paints only when
 * they do not fit; those pixels must have the layout rawPixels writes, and they do not follow a
 * change to paint until they are generated again.
 */
#include "app_icon.h"

#include <QIconEngine>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QResource>

#include <algorithm>
#include <map>

namespace {

const QColor kBlue(0x19, 0x76, 0xD2);

// The emblem painted at the size asked for, when it is asked for: painting all seven sizes up
// front cost the window's start some milliseconds, and most platforms ask for two of them.
class EmblemEngine : public QIconEngine
{
public:
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode, QIcon::State) override
    {
        // The largest square that fits is centred: in a 40 by 24 rectangle the side is 24 and the
        // emblem starts 8 pixels from the left.
        const int side = std::min(rect.width(), rect.height());
        painter->save();
        painter->translate(
            rect.x() + (rect.width() - side) / 2.0, rect.y() + (rect.height() - side) / 2.0);
        AppIcon::paint(*painter, side);
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        const int side = std::min(size.width(), size.height());
        if (side <= 0)
            return {};
        // The lookup inserts a null pixmap for a new side, which marks it as not painted yet. The
        // mode and state are ignored, so a disabled icon gets the same picture.
        auto &picture = m_pictures[side];
        if (picture.isNull())
            picture = QPixmap::fromImage(AppIcon::image(side));
        return picture;
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (const int side : AppIcon::kSizes)
            sizes.append(QSize(side, side));
        return sizes;
    }

    QIconEngine *clone() const override { return new EmblemEngine(*this); }
    QString key() const override { return QStringLiteral("VelmoraEmblem"); }

private:
    std::map<int, QPixmap> m_pictures;
};

} // namespace

namespace AppIcon {

void paint(QPainter &painter, qreal side)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The shapes below are laid out on a 160 unit square. At side 32 the scale is 0.2, so the
    // disc's radius of 78 becomes 15.6 pixels.
    painter.scale(side / 160.0, side / 160.0);
    QLinearGradient disc(QPointF(0, 0), QPointF(160, 160));
    disc.setColorAt(0.0, QColor(0x42, 0xA5, 0xF5));
    disc.setColorAt(1.0, kBlue);
    painter.setPen(Qt::NoPen);
    painter.setBrush(disc);
    painter.drawEllipse(QPointF(80, 80), 78, 78);

    QPainterPath shield(QPointF(80, 26));
    shield.lineTo(124, 43);
    shield.lineTo(124, 78);
    shield.cubicTo(124, 105, 105, 126, 80, 136);
    shield.cubicTo(55, 126, 36, 105, 36, 78);
    shield.lineTo(36, 43);
    shield.closeSubpath();
    painter.setBrush(QColor(255, 255, 255, 245));
    painter.drawPath(shield);

    // Small sizes get a heavier stroke so the "V" survives at 16 pixels.
    const qreal weight = side < 40 ? 18 : 12;
    painter.setPen(QPen(kBlue, weight, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(QPolygonF({QPointF(58, 60), QPointF(80, 108), QPointF(102, 60)}));
    painter.restore();
}

QImage image(int side)
{
    QImage out(side, side, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    paint(painter, side);
    return out;
}

QString splashPicturePath(int scale)
{
    return scale > 1 ? QStringLiteral(":/assets/images/splash-icon@2x.argb")
                     : QStringLiteral(":/assets/images/splash-icon.argb");
}

QByteArray rawPixels(const QImage &square)
{
    // Converting first guarantees four bytes a pixel, which the size sums below rely on. Copying
    // row by row then drops any padding between the scan lines.
    const QImage pixels = square.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QByteArray out;
    out.reserve(pixels.width() * pixels.height() * 4);
    for (int y = 0; y < pixels.height(); ++y)
        out.append(reinterpret_cast<const char *>(pixels.constScanLine(y)), pixels.width() * 4);
    return out;
}

int splashScale(qreal devicePixelRatio)
{
    return devicePixelRatio > 1.0 ? 2 : 1;
}

QImage splashImage(qreal devicePixelRatio)
{
    const int scale = splashScale(devicePixelRatio);
    const int side = kSplashSide * scale;
    // At scale 2 the side is 320 and the picture takes 409,600 bytes. A resource of another length
    // is refused below, because QImage trusts the given side and would read past the end of a
    // shorter one.
    const qsizetype bytes = qsizetype(side) * side * 4;
    const QResource resource(splashPicturePath(scale));
    QImage picture;
    if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression
        && resource.size() == bytes) {
        // Read where it lies in the program file; the picture is never written to.
        picture
            = QImage(resource.data(), side, side, side * 4, QImage::Format_ARGB32_Premultiplied);
    } else if (const QByteArray pixels = resource.uncompressedData(); pixels.size() == bytes) {
        // QImage only borrows this buffer, and the byte array ends with this branch, so the pixels
        // have to be copied.
        picture = QImage(reinterpret_cast<const uchar *>(pixels.constData()), side, side, side * 4,
            QImage::Format_ARGB32_Premultiplied)
                      .copy();
    } else {
        picture = image(side);
    }
    // With the ratio set, the 160 and the 320 pixel picture both measure kSplashSide on screen.
    picture.setDevicePixelRatio(scale);
    return picture;
}

QIcon icon()
{
    // QIcon takes ownership of the engine.
    return QIcon(new EmblemEngine);
}

QIcon trayIcon(bool connected)
{
    QIcon out;
    for (const int side : {16, 22, 24, 32, 48, 64}) {
        QImage picture = image(side);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        // At side 16 the dot is 6.72 pixels wide and sits in the lower right corner. Its outline
        // is 1 pixel there, so the half-pixel inset below keeps it inside the picture.
        const qreal dot = side * 0.42;
        const QRectF badge(side - dot, side - dot, dot, dot);
        painter.setPen(QPen(Qt::white, std::max(1.0, side / 16.0)));
        painter.setBrush(connected ? QColor(0x2E, 0xB8, 0x5C) : QColor(0x9E, 0x9E, 0x9E));
        painter.drawEllipse(badge.adjusted(0.5, 0.5, -0.5, -0.5));
        // Painting has to end before the picture is handed on for conversion.
        painter.end();
        out.addPixmap(QPixmap::fromImage(picture));
    }
    return out;
}

} // namespace AppIcon
