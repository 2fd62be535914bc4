/*
 * Draws a rounded ring around the button that got the focus from the keyboard, as a child of the
 * window that lets the mouse through. A filter on the whole application drives it: focus events
 * choose the target through follow(), and geometry or visibility events of the target or its
 * ancestors run place() again.
 */
#include "focus_ring.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFocusEvent>
#include <QPainter>

namespace {

constexpr int kWidth = 2;
constexpr int kGap = 2;

} // namespace

FocusRing::FocusRing(QWidget *window)
    : QWidget(window)
{
    setObjectName(QStringLiteral("focusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    qApp->installEventFilter(this);
}

FocusRing::~FocusRing()
{
    qApp->removeEventFilter(this);
}

QAbstractButton *FocusRing::target() const
{
    return qobject_cast<QAbstractButton *>(m_target.data());
}

void FocusRing::setColor(const QColor &color)
{
    m_color = color;
    update();
}

bool FocusRing::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::FocusIn: {
        // The style and the window get focus events too; only a widget's own counts.
        if (!watched->isWidgetType() || watched->isWindowType())
            break;
        auto *button = qobject_cast<QAbstractButton *>(watched);
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        const bool fromKeyboard = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason
            || reason == Qt::ShortcutFocusReason;
        // Focus on another kind of widget, or given by a click or by code, clears the ring.
        follow(button && fromKeyboard ? button : nullptr);
        break;
    }
    case QEvent::FocusOut:
        if (watched == m_target)
            follow(nullptr);
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        // The button, or a page around it that slides or grows.
        if (m_target && watched->isWidgetType()
            && (watched == m_target || static_cast<QWidget *>(watched)->isAncestorOf(m_target)))
            place();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void FocusRing::follow(QAbstractButton *button)
{
    // A button in another window gets no ring, since mapTo() in place() needs the parent to be its
    // ancestor.
    m_target = button && button->window() == parentWidget() ? button : nullptr;
    place();
}

void FocusRing::place()
{
    if (!m_target || !m_target->isVisible()) {
        hide();
        return;
    }
    // The margin is 2 + 2 = 4, so a 100 x 40 button at (10, 10) gets a 108 x 48 ring at (6, 6).
    const int margin = kWidth + kGap;
    const QRect button(m_target->mapTo(parentWidget(), QPoint(0, 0)), m_target->size());
    setGeometry(button.adjusted(-margin, -margin, margin, margin));
    show();
    raise();
}

void FocusRing::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(m_color, kWidth));
    painter.setBrush(Qt::NoBrush);
    // The pen is centred on its path; an inset of 1 keeps the 2 px stroke inside the widget and
    // leaves the 2 px gap to the button.
    const qreal half = kWidth / 2.0;
    painter.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), 8, 8);
}
