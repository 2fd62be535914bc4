/*
 * Lays a widget over its host, paints a scrim, and keeps mouse and key events from reaching the
 * host. An event filter on the host keeps both the same size, and each resize places the panel
 * again. Outside taps, Escape and callers all close it through finish(), which hides it and emits
 * finished(); a one-shot overlay also completes its result and deletes itself. BusyOverlay is the
 * reusable kind, opened and finished repeatedly.
 */
#include "overlay.h"

#include "circular_progress.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

Overlay::Overlay(QWidget *host, Dismiss dismiss, QWidget *panel)
    : QWidget(host)
    , m_host(host)
    , m_dismiss(dismiss)
{
    setObjectName(QStringLiteral("overlay"));
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    // An explicit hide keeps the overlay from appearing together with its host; open() has to show
    // it.
    hide();
    host->installEventFilter(this);
    // During construction layoutPanel() resolves to this class's version; a subclass's own
    // placement first applies on a later call, such as the one in open().
    if (panel)
        setPanel(panel);
}

Overlay::~Overlay()
{
    // Whoever waits learns that nothing was chosen.
    m_completion->complete({});
}

void Overlay::setPanel(QWidget *panel)
{
    m_panel = panel;
    panel->setParent(this);
    // setParent() hides a widget, so it has to be shown again.
    panel->show();
    layoutPanel();
}

void Overlay::open()
{
    if (m_host)
        setGeometry(m_host->rect());
    show();
    raise();
    // Needed even after setGeometry(), which sends no resize event when the size stays the same.
    layoutPanel();
    // The first control of the panel, so that a keyboard user starts inside it.
    const auto controls = focusableControls();
    // Without a control the overlay takes the focus itself, so that keys still arrive here and not
    // below.
    if (controls.isEmpty())
        setFocus(Qt::OtherFocusReason);
    else
        controls.first()->setFocus(Qt::TabFocusReason);
}

QList<QWidget *> Overlay::focusableControls() const
{
    QList<QWidget *> controls;
    if (!m_panel)
        return controls;
    // The focus chain runs through the whole window; the panel's part of it is its Tab order.
    for (auto *w = m_panel->nextInFocusChain(); w && w != m_panel; w = w->nextInFocusChain()) {
        // Visibility is judged relative to the panel, so the list is right even while the overlay
        // is hidden.
        if (m_panel->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled()
            && w->isVisibleTo(m_panel) && !controls.contains(w))
            controls.append(w);
    }
    return controls;
}

// Child widgets pass Tab up to this method. Returning true in every case keeps Qt from moving the
// focus out of the panel.
bool Overlay::focusNextPrevChild(bool next)
{
    const auto controls = focusableControls();
    if (controls.isEmpty()) {
        setFocus(Qt::OtherFocusReason);
        return true;
    }
    const auto at = controls.indexOf(QApplication::focusWidget());
    const auto count = controls.size();
    // With three controls, Tab on the last gives (2 + 1) % 3 = 0 and Shift+Tab on the first gives
    // (0 + 2) % 3 = 2. When the focus is elsewhere, they start at 0 and 2.
    const auto to = at < 0 ? (next ? 0 : count - 1) : (at + (next ? 1 : count - 1)) % count;
    controls.at(to)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void Overlay::finish(const QVariant &result)
{
    if (m_completion->isDone() && isOneShot())
        return;
    hide();
    if (isOneShot()) {
        m_completion->complete(result);
        Q_EMIT finished(result);
        // Deferred, since the call may come from a control inside the panel.
        deleteLater();
    } else {
        Q_EMIT finished(result);
    }
}

QCoro::Task<QVariant> Overlay::result() const
{
    // A reusable overlay completes this only in its destructor; its closings are told by
    // finished().
    return Completion::wait(m_completion);
}

Overlay *Overlay::containing(QWidget *widget)
{
    for (auto *w = widget; w; w = w->parentWidget()) {
        if (auto *overlay = qobject_cast<Overlay *>(w))
            return overlay;
    }
    return nullptr;
}

void Overlay::layoutPanel()
{
    if (!m_panel)
        return;
    // Leaves 24 pixels on each side. In a 400x600 overlay a 500x100 hint becomes 352x100; if its
    // text needs 140 at that width, the panel is 352x140 at (24, 230). Only the panel's minimum
    // size may reach into the margin.
    const QSize room = size() - QSize(48, 48);
    QSize hint = m_panel->sizeHint().boundedTo(m_panel->maximumSize()).boundedTo(room);
    // Wrapped text laid out narrower than it asked for needs more lines than its hint holds.
    if (m_panel->hasHeightForWidth())
        hint.setHeight(
            qMin(qMax(hint.height(), m_panel->heightForWidth(hint.width())), room.height()));
    const QSize panelSize = hint.expandedTo(m_panel->minimumSizeHint().boundedTo(size()));
    m_panel->setGeometry(QRect(
        QPoint((width() - panelSize.width()) / 2, (height() - panelSize.height()) / 2), panelSize));
}

void Overlay::setScrim(const QColor &color)
{
    m_scrim = color;
    update();
}

bool Overlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_host && event->type() == QEvent::Resize)
        setGeometry(m_host->rect());
    return QWidget::eventFilter(watched, event);
}

bool Overlay::event(QEvent *event)
{
    // Posted to us, the panel's parent without a layout, when the panel's size hint changes.
    if (event->type() == QEvent::LayoutRequest)
        layoutPanel();
    return QWidget::event(event);
}

void Overlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_scrim);
}

void Overlay::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    // A press the panel's widgets ignored also arrives here, so its position decides.
    const bool outside = !m_panel || !m_panel->geometry().contains(event->position().toPoint());
    if (outside && m_dismiss == Dismiss::OnOutsideTap)
        finish({});
}

void Overlay::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void Overlay::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && m_dismiss == Dismiss::OnOutsideTap) {
        finish({});
    } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Buttons outside a dialog window leave Enter to their parents.
        auto *button = qobject_cast<QAbstractButton *>(QApplication::focusWidget());
        if (button && button->isEnabled() && m_panel && m_panel->isAncestorOf(button)
            && !event->isAutoRepeat())
            button->click();
    }
    // Accepted whatever the key, so that nothing propagates to the host.
    event->accept();
}

void Overlay::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutPanel();
}

BusyOverlay::BusyOverlay(QWidget *host)
    : Overlay(host, Dismiss::Never)
{
    setObjectName(QStringLiteral("busyOverlay"));
    setScrim(QColor(0, 0, 0, 31));
    auto *spinner = new CircularProgress(36, 4.0);
    spinner->setObjectName(QStringLiteral("busySpinner"));
    setPanel(spinner);
}

void BusyOverlay::setBusy(bool busy)
{
    // Calls are not counted: after two setBusy(true), one setBusy(false) hides it.
    if (busy == isBusy())
        return;
    if (busy)
        open();
    else
        finish({});
}
