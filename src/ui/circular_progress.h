#pragma once

#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

/// An endless circular progress indicator in the Material manner: an arc that turns while it
/// grows and shrinks. It animates only while visible.
class CircularProgress : public QWidget
{
    Q_OBJECT
public:
    explicit CircularProgress(
        int diameter = 36, qreal strokeWidth = 4.0, QWidget *parent = nullptr);

    /// An invalid colour (the default) follows the palette's highlight.
    void setColor(const QColor &color);
    [[nodiscard]] QColor color() const { return m_color; }
    [[nodiscard]] QSize sizeHint() const override { return {m_diameter, m_diameter}; }
    [[nodiscard]] bool isAnimating() const;

    /// Draws the arc at `phase` (0 to 1 over one cycle) into `rect`; the splash paints it too.
    static void paintArc(
        QPainter &painter, const QRectF &rect, qreal strokeWidth, const QColor &color, qreal phase);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_diameter;
    qreal m_strokeWidth;
    QColor m_color;
    QVariantAnimation m_cycle;
};
