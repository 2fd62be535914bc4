#include "connect_picture.h"

#include "ui/png_image.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

#include <cmath>

namespace ConnectPicture {

namespace {

// Mid-tone colours that keep 3:1 against both theme grounds (white and #121212).
const QColor kBlue(0x2F, 0x6F, 0xED);
const QColor kGrey(0x8B, 0x91, 0x9A);

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

} // namespace

QString assetPath(State state)
{
    return state == State::Open ? QStringLiteral(":/assets/images/open_icon.png")
                                : QStringLiteral(":/assets/images/off_icon.png");
}

void paint(QPainter &painter, const QRectF &target, State state)
{
    const bool open = state == State::Open;
    const QColor colour = open ? kBlue : kGrey;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Everything below is laid out on a 240 unit square.
    painter.translate(target.topLeft());
    painter.scale(target.width() / kSize, target.height() / kSize);
    const QPointF centre(kSize / 2.0, kSize / 2.0);

    // A soft halo: glowing while connected, a faint disc otherwise.
    QRadialGradient halo(centre, 118);
    halo.setColorAt(0.0, withAlpha(colour, open ? 0.22 : 0.06));
    halo.setColorAt(0.80, withAlpha(colour, open ? 0.16 : 0.06));
    halo.setColorAt(1.0, withAlpha(colour, 0.0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(halo);
    painter.drawEllipse(centre, 118, 118);

    // The ring at the edge of the 200 wide tap area.
    painter.setBrush(open ? withAlpha(colour, 0.10) : Qt::transparent);
    painter.setPen(QPen(colour, 8));
    painter.drawEllipse(centre, 92, 92);

    // The power symbol: an open arc and the bar through its gap.
    QPen stroke(colour, 12, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(stroke);
    painter.setBrush(Qt::NoBrush);
    const QRectF arc(centre.x() - 38, centre.y() - 34, 76, 76);
    painter.drawArc(arc, 120 * 16, 300 * 16);
    painter.drawLine(QPointF(centre.x(), centre.y() - 52), QPointF(centre.x(), centre.y() - 8));
    painter.restore();
}

QImage render(State state, int pixelSize)
{
    QImage image(pixelSize, pixelSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint(painter, QRectF(0, 0, pixelSize, pixelSize), state);
    painter.end();
    return image;
}

QPixmap pixmap(State state, qreal devicePixelRatio)
{
    const int pixels = static_cast<int>(std::lround(kSize * devicePixelRatio));
    // Built once per state and ratio; the screen asks on every redraw. The application's cache
    // holds it, so no pixmap outlives the application.
    const QString key = assetPath(state) + u'@' + QString::number(pixels);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) {
        cached.setDevicePixelRatio(devicePixelRatio);
        return cached;
    }
    QImage image = PngImage::read(assetPath(state));
    if (image.isNull() || image.width() < pixels)
        image = render(state, pixels);
    else if (image.width() != pixels)
        image = image.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap result = QPixmap::fromImage(image);
    result.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, result);
    return result;
}

} // namespace ConnectPicture
