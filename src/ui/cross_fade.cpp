/*
 * Fades a picture out over a window through a temporary child widget that paints the picture at a
 * falling opacity. An animation owned by that widget drives the opacity from 1 to 0, and its end
 * schedules the widget's deletion, which takes the animation along. The object name is the only
 * link between calls: a new fade finds the layers of earlier ones by it.
 */
#include "cross_fade.h"

#include <QPainter>
#include <QVariantAnimation>
#include <QWidget>

namespace {

class FadeLayer : public QWidget
{
public:
    FadeLayer(QWidget *window, const QPixmap &picture)
        : QWidget(window)
        , m_picture(picture)
    {
        setObjectName(QStringLiteral("themeTransition"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Without a background of its own, the layer lets the window show through as the picture
        // fades.
        setAttribute(Qt::WA_NoSystemBackground);
        setGeometry(window->rect());
    }

    void setOpacity(qreal opacity)
    {
        m_opacity = opacity;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setOpacity(m_opacity);
        painter.drawPixmap(0, 0, m_picture);
    }

private:
    QPixmap m_picture;
    qreal m_opacity = 1.0;
};

} // namespace

void crossFade(QWidget *window, const QPixmap &before, std::chrono::milliseconds duration,
    const QEasingCurve &curve)
{
    // A running fade's layer goes; the new picture already shows it half-blended.
    const auto running = window->findChildren<QWidget *>(
        QStringLiteral("themeTransition"), Qt::FindDirectChildrenOnly);
    // Deletion waits for the event loop, so the old layer still exists below; raising the new one
    // keeps it on top until then.
    for (auto *layer : running)
        layer->deleteLater();

    auto *layer = new FadeLayer(window, before);
    layer->show();
    layer->raise();
    auto *animation = new QVariantAnimation(layer);
    animation->setStartValue(1.0);
    animation->setEndValue(0.0);
    animation->setDuration(int(duration.count()));
    animation->setEasingCurve(curve);
    QObject::connect(animation, &QVariantAnimation::valueChanged, layer,
        [layer](const QVariant &value) { layer->setOpacity(value.toReal()); });
    QObject::connect(animation, &QVariantAnimation::finished, layer, &QObject::deleteLater);
    animation->start();
}
