#pragma once

#include <QImage>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

// The dashboard's connect pictures: a power symbol in a ring, blue while connected and grey
// otherwise, on a transparent ground so they sit on the light and the dark theme alike. The
// bundled "open_icon.png" and "off_icon.png" are drawn by this painter (tools/connect-pictures).
namespace ConnectPicture {

enum class State { Off, Open };

/// Edge of the picture on screen, in logical pixels.
inline constexpr int kSize = 240;
/// The bundled pictures are drawn for this device-pixel ratio.
inline constexpr int kAssetScale = 2;

[[nodiscard]] QString assetPath(State state);
/// Draws the picture into `target`, any size.
void paint(QPainter &painter, const QRectF &target, State state);
/// The picture drawn at `pixelSize` square.
[[nodiscard]] QImage render(State state, int pixelSize);
/// The bundled picture at `devicePixelRatio`, or a freshly drawn one when it cannot be loaded
/// or would have to be enlarged.
[[nodiscard]] QPixmap pixmap(State state, qreal devicePixelRatio);

} // namespace ConnectPicture
