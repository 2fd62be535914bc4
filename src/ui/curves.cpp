/*
 * Builds each easing curve from a single cubic Bézier segment.
 */
#include "curves.h"

#include <QPointF>

namespace {

QEasingCurve cubic(qreal x1, qreal y1, qreal x2, qreal y2)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // Only the two control points vary: the segment starts at (0, 0) and is pinned to end at (1,
    // 1).
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1.0, 1.0));
    return curve;
}

} // namespace

namespace Curves {

QEasingCurve easeInOut()
{
    return cubic(0.42, 0.0, 0.58, 1.0);
}

QEasingCurve easeIn()
{
    return cubic(0.42, 0.0, 1.0, 1.0);
}

QEasingCurve easeOut()
{
    return cubic(0.0, 0.0, 0.58, 1.0);
}

} // namespace Curves
