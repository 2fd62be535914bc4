#pragma once

#include <QImage>
#include <QString>

namespace QrCode {
/// The quiet zone around a code, in modules, as the standard asks.
inline constexpr int kQuietZoneModules = 4;

/// `payload` (as UTF-8) as a QR code, black on white with the quiet zone, at least `minSide`
/// logical pixels square and drawn for `devicePixelRatio` with whole device pixels per module,
/// so it stays sharp. A null image when the payload cannot be encoded (empty or too long).
[[nodiscard]] QImage render(const QString &payload, int minSide, qreal devicePixelRatio);
} // namespace QrCode
