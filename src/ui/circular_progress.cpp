/*
 * Draws an endless arc from a looping animation whose value runs from 0 to 1. Each new value
 * schedules a repaint, and the paint event turns the current value into the arc's angles. Showing
 * the widget starts the cycle and hiding it stops it, so a hidden indicator asks for no repaints.
 */
#include "circular_progress.h"

#include <QPainter>
#include <QtMath>

namespace {

constexpr int kCycleMs = 1333 * 2;

} // namespace

CircularProgress::CircularProgress(int diameter, qreal strokeWidth, QWidget *parent)
    : QWidget(parent)
    , m_diameter(diameter)
    , m_strokeWidth(strokeWidth)
{
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TranslucentBackground);
    m_cycle.setStartValue(0.0);
    m_cycle.setEndValue(1.0);
    m_cycle.setDuration(kCycleMs);
    m_cycle.setLoopCount(-1);
    connect(&m_cycle, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void CircularProgress::setColor(const QColor &color)
{
    m_color = color;
    update();
}

bool CircularProgress::isAnimating() const
{
    return m_cycle.state() == QAbstractAnimation::Running;
}

void CircularProgress::paintArc(
    QPainter &painter, const QRectF &rect, qreal strokeWidth, const QColor &color, qreal phase)
{
    // The arc's length swells from 10° to 270° and back once per cycle while the whole turns.
    const qreal swell = 0.5 - 0.5 * qCos(phase * 2.0 * M_PI);
    const qreal span = 10.0 + 260.0 * swell;
    // At phase 0 the arc spans 10° from 0°, at 0.5 it spans 270° from -490°, and at 1 it spans 10°
    // from -720°. That is two whole turns on, so the loop joins without a jump.
    const qreal start = -phase * 720.0 - swell * 130.0;
    QPen pen(color, strokeWidth);
    pen.setCapStyle(Qt::SquareCap);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen);
    // The pen is centred on its path, so half its width comes off each side to keep the stroke
    // inside `rect`.
    const qreal inset = strokeWidth / 2.0;
    // Angles are in sixteenths of a degree, and a negative span runs clockwise.
    painter.drawArc(
        rect.adjusted(inset, inset, -inset, -inset), qRound(start * 16.0), -qRound(span * 16.0));
    painter.restore();
}

void CircularProgress::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor color = m_color.isValid() ? m_color : palette().color(QPalette::Highlight);
    paintArc(painter, QRectF(rect()), m_strokeWidth, color, m_cycle.currentValue().toReal());
}

void CircularProgress::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_cycle.start();
}

void CircularProgress::hideEvent(QHideEvent *event)
{
    m_cycle.stop();
    QWidget::hideEvent(event);
}
