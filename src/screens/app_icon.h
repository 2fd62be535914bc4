#pragma once

#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <QString>

class QPainter;

/// The program's emblem: a shield with a "V" on a blue disc, painted at any size, so the window,
/// the tray and the packaged icon files all come from one drawing.
namespace AppIcon {

/// The sizes the desktops ask for: taskbar, title bar, menus, launchers.
inline constexpr int kSizes[] = {16, 24, 32, 48, 64, 128, 256};

/// Paints the emblem into the square (0, 0, side, side).
void paint(QPainter &painter, qreal side);
/// The emblem at `side` pixels on a transparent square.
[[nodiscard]] QImage image(int side);
/// The window icon in the sizes of kSizes, each painted when first asked for.
[[nodiscard]] QIcon icon();
/// The tray icon: the emblem with a connected or not-connected dot.
[[nodiscard]] QIcon trayIcon(bool connected);

/// The splash screen's emblem: `kSplashSide` pixels square on screen.
inline constexpr int kSplashSide = 160;
/// The bundled picture of the splash emblem at `scale` (1 or 2) times its size on screen, drawn
/// from `paint` by tools/app-icons: its pixels as `rawPixels` writes them. Not a PNG: reading
/// one goes through Qt's image reader, which looks through the installed image-format plugins
/// first, milliseconds of the window's first frame.
[[nodiscard]] QString splashPicturePath(int scale);
/// A square picture's pixels as premultiplied ARGB, 32-bit words in the machine's order (little
/// endian on every platform the program is built for), row after row with no padding.
[[nodiscard]] QByteArray rawPixels(const QImage &square);
/// Which bundled picture a screen of `devicePixelRatio` gets: 1, or 2 for any denser screen.
[[nodiscard]] int splashScale(qreal devicePixelRatio);
/// The splash emblem for a screen of `devicePixelRatio`, with the device pixel ratio of its
/// picture: the bundled picture, which reads in a fraction of the time the emblem's first
/// painting takes (the gradient's first use costs milliseconds on the window's first frame);
/// painted when the picture cannot be read.
[[nodiscard]] QImage splashImage(qreal devicePixelRatio);

} // namespace AppIcon
