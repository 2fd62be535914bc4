/*
 * Shows the connect picture as a button driven by two independent settings: connected picks the
 * picture, and busy shows a child ring on top of it. hitButton defines the circle that reacts, for
 * presses through the base class and for the hand cursor alike. A click does not change the
 * connected state here; the owner sets it through setConnected.
 */
#include "connect_button.h"

#include "connect_picture.h"
#include "ui/circular_progress.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr int kFocusRingWidth = 3;
constexpr int kBusyRingDiameter = ConnectButton::kTapDiameter + 4;

} // namespace

ConnectButton::ConnectButton(QWidget *parent)
    : QAbstractButton(parent)
    , m_ring(new CircularProgress(kBusyRingDiameter, 5.0, this))
{
    m_ring->setObjectName(QStringLiteral("connectBusyRing"));
    // Presses go through the ring to the button below it.
    m_ring->setAttribute(Qt::WA_TransparentForMouseEvents);
    // No layout places the ring, so it is centred by hand: 204 wide in a 240 picture, it starts at
    // 18, 18.
    m_ring->setGeometry(QRect(QPoint((ConnectPicture::kSize - kBusyRingDiameter) / 2,
                                  (ConnectPicture::kSize - kBusyRingDiameter) / 2),
        QSize(kBusyRingDiameter, kBusyRingDiameter)));
    m_ring->hide();
    setObjectName(QStringLiteral("connectButton"));
    setFixedSize(ConnectPicture::kSize, ConnectPicture::kSize);
    // The hand shows over the round tap area only; see mouseMoveEvent.
    setMouseTracking(true);
    // Keyboard users reach it with Tab; a mouse tap leaves no focus ring behind.
    setFocusPolicy(Qt::TabFocus);
}

void ConnectButton::setConnected(bool connected)
{
    if (m_connected == connected)
        return;
    m_connected = connected;
    update();
}

void ConnectButton::setBusy(bool busy)
{
    m_ring->setVisible(busy);
}

bool ConnectButton::isBusy() const
{
    // Asks isHidden and not isVisible, so a busy button still counts as busy while its window is
    // not shown.
    return !m_ring->isHidden();
}

void ConnectButton::setBusyColor(const QColor &color)
{
    m_ring->setColor(color);
}

void ConnectButton::setFocusRingColor(const QColor &color)
{
    m_focusRing = color;
    update();
}

QSize ConnectButton::sizeHint() const
{
    return {ConnectPicture::kSize, ConnectPicture::kSize};
}

bool ConnectButton::hitButton(const QPoint &pos) const
{
    // Only the round area in the middle reacts, not the picture's corners.
    const QPointF offset = QPointF(pos) - QRectF(rect()).center();
    // Comparing squares avoids a root: with radius 100, an offset of 60, 80 gives 3600 + 6400 =
    // 10000 and still hits.
    const qreal radius = kTapDiameter / 2.0;
    return offset.x() * offset.x() + offset.y() * offset.y() <= radius * radius;
}

void ConnectButton::mouseMoveEvent(QMouseEvent *event)
{
    if (hitButton(event->position().toPoint()))
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    QAbstractButton::mouseMoveEvent(event);
}

void ConnectButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const auto state = m_connected ? ConnectPicture::State::Open : ConnectPicture::State::Off;
    painter.drawPixmap(0, 0, ConnectPicture::pixmap(state, devicePixelRatioF()));
    if (hasFocus()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(m_focusRing, kFocusRingWidth));
        painter.setBrush(Qt::NoBrush);
        // A radius of 106 with the 3 wide pen covers 104.5 to 107.5, clear of the busy ring, whose
        // box ends at 102.
        const qreal radius = kTapDiameter / 2.0 + 6;
        painter.drawEllipse(QRectF(rect()).center(), radius, radius);
    }
}

void ConnectButton::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && isEnabled()
        && !event->isAutoRepeat()) {
        // Without the auto-repeat test a held Enter would click again and again.
        click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}
