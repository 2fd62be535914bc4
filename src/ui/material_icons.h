#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRawFont>
#include <QString>
#include <QStringList>
#include <QStringView>

// Icons drawn from the bundled Material Icons font, by their ligature names ("language",
// "visibility_off"). Only the names the screens use are known; an unknown name draws nothing.
namespace MaterialIcons {
/// The bundled font, loaded on first use; not valid when it failed to load.
[[nodiscard]] const QRawFont &font();
/// Every name known, in order. The bundled font is cut down to their glyphs at build time.
[[nodiscard]] QStringList knownNames();
/// The glyph of `name`, or 0 when the name is not known.
[[nodiscard]] char32_t codepoint(QStringView name);
/// `name` painted in `color`, `size` device-independent pixels square, at the screen's ratio.
[[nodiscard]] QPixmap pixmap(QStringView name, const QColor &color, int size = 24);
[[nodiscard]] QIcon icon(QStringView name, const QColor &color, int size = 24);
} // namespace MaterialIcons
