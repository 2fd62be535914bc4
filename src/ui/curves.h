#pragma once

#include <QEasingCurve>

// The Material motion curves as cubic Béziers, so animations keep their familiar pace.
namespace Curves {
/// Cubic (0.42, 0, 0.58, 1).
[[nodiscard]] QEasingCurve easeInOut();
/// Cubic (0.42, 0, 1, 1).
[[nodiscard]] QEasingCurve easeIn();
/// Cubic (0, 0, 0.58, 1).
[[nodiscard]] QEasingCurve easeOut();
} // namespace Curves
