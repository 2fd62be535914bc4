#include "snack_bar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QQueue>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace {

constexpr int kMaxWidth = 560;
constexpr int kMargin = 16;
constexpr int kActionGap = 8; // kept free between the bar and an action above or below it

// The part of `widget` that shows in `window`, in the window's coordinates: a button scrolled
// out of its viewport shows nothing.
QRect shownRect(const QWidget *widget, const QWidget *window)
{
    QRect shown(widget->mapTo(window, QPoint(0, 0)), widget->size());
    for (const QWidget *outer = widget->parentWidget(); outer && outer != window;
         outer = outer->parentWidget())
        shown &= QRect(outer->mapTo(window, QPoint(0, 0)), outer->size());
    return shown & window->rect();
}

// How much of `bar`, widened by the gap above and below, lies over the actions.
qint64 coveredArea(const QRect &bar, const QList<QRect> &actions)
{
    const QRect reach = bar.adjusted(0, -kActionGap, 0, kActionGap);
    qint64 area = 0;
    for (const QRect &action : actions) {
        const QRect overlap = reach & action;
        area += qint64(overlap.width()) * overlap.height();
    }
    return area;
}

class SnackBarHost : public QObject
{
public:
    explicit SnackBarHost(QWidget *window)
        : QObject(window)
        , m_window(window)
    {
        setObjectName(QStringLiteral("snackBarHost"));
        m_bar = new QFrame(window);
        m_bar->setObjectName(QStringLiteral("snackBar"));
        // The inverse surface of Material: dark bar, light text, on both themes.
        m_bar->setStyleSheet(QStringLiteral("QFrame#snackBar { background: #323232; border-radius: "
                                            "4px; } QLabel { color: #F2F2F2; }"));
        m_label = new QLabel(m_bar);
        m_label->setObjectName(QStringLiteral("snackBarText"));
        m_label->setProperty("textStyle", QStringLiteral("bodyMedium"));
        m_label->setWordWrap(true);
        auto *layout = new QHBoxLayout(m_bar);
        layout->setContentsMargins(16, 14, 16, 14);
        layout->addWidget(m_label);
        m_bar->hide();
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &SnackBarHost::hideCurrent);
    }

    ~SnackBarHost() override { qApp->removeEventFilter(this); }

    static SnackBarHost *of(QWidget *anchor, bool create)
    {
        QWidget *window = anchor->window();
        // Only this file makes objects of that name.
        auto *host = static_cast<SnackBarHost *>(window->findChild<QObject *>(
            QStringLiteral("snackBarHost"), Qt::FindDirectChildrenOnly));
        if (!host && create)
            host = new SnackBarHost(window);
        return host;
    }

    void setDuration(std::chrono::milliseconds duration) { m_duration = duration; }
    [[nodiscard]] std::chrono::milliseconds duration() const { return m_duration; }

    void enqueue(const QString &text, std::optional<std::chrono::milliseconds> duration)
    {
        m_queue.enqueue({text, duration.value_or(m_duration)});
        if (!m_bar->isVisible())
            showNext();
    }

    void hideCurrent()
    {
        m_timer.stop();
        hideBar();
        // The next one appears after the current one has gone, as separate bars do.
        QTimer::singleShot(0, this, [this] {
            if (!m_bar->isVisible())
                showNext();
        });
    }

    void clear()
    {
        m_queue.clear();
        m_timer.stop();
        hideBar();
    }

    [[nodiscard]] QString currentText() const
    {
        return m_bar->isVisible() ? m_label->text() : QString();
    }
    [[nodiscard]] int pending() const { return int(m_queue.size()); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            // Anything in the window that moves, a page that opens, a form that scrolls or
            // grows an error line: the actions under the bar may have changed.
            if (m_bar->isVisible() && watched->isWidgetType() && watched != m_bar
                && !m_bar->isAncestorOf(static_cast<QWidget *>(watched))
                && static_cast<QWidget *>(watched)->window() == m_window)
                placeSoon();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    struct Entry
    {
        QString text;
        std::chrono::milliseconds duration;
    };

    void showNext()
    {
        if (m_queue.isEmpty())
            return;
        const Entry entry = m_queue.dequeue();
        m_label->setText(entry.text);
        m_bar->show();
        place();
        m_bar->raise();
        // Only while a bar shows: the window's widgets are watched for moves.
        qApp->installEventFilter(this);
        m_timer.start(entry.duration);
    }

    void hideBar()
    {
        qApp->removeEventFilter(this);
        m_bar->hide();
        m_label->clear();
    }

    // Once per turn of the event loop, after the layouts have settled.
    void placeSoon()
    {
        if (m_placeQueued)
            return;
        m_placeQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_placeQueued = false;
            if (m_bar->isVisible())
                place();
        });
    }

    // The buttons, links and boxes a user can reach with the keyboard, as far as they show;
    // the icons inside fields take no focus and do not count.
    [[nodiscard]] QList<QRect> actionRects() const
    {
        QList<QRect> actions;
        const auto buttons = m_window->findChildren<QAbstractButton *>();
        for (const QAbstractButton *button : buttons) {
            if (!button->isVisible() || button->window() != m_window
                || !(button->focusPolicy() & Qt::TabFocus) || m_bar->isAncestorOf(button))
                continue;
            const QRect shown = shownRect(button, m_window);
            if (!shown.isEmpty())
                actions.append(shown);
        }
        return actions;
    }

    // At the bottom, or else the lowest place where the bar covers no action; with no such
    // place, where it covers the least of them.
    void place()
    {
        const int w = qMin(kMaxWidth, m_window->width() - 2 * kMargin);
        const int h
            = m_bar->heightForWidth(w) > 0 ? m_bar->heightForWidth(w) : m_bar->sizeHint().height();
        const int x = (m_window->width() - w) / 2;
        const int lowest = m_window->height() - h - kMargin;
        const QList<QRect> actions = actionRects();

        QList<int> candidates = {lowest};
        for (const QRect &action : actions) {
            candidates.append(action.top() - kActionGap - h);
            candidates.append(action.bottom() + 1 + kActionGap);
        }
        std::sort(candidates.begin(), candidates.end(), std::greater<>());
        int best = lowest;
        qint64 bestArea = std::numeric_limits<qint64>::max();
        for (const int y : std::as_const(candidates)) {
            if (y > lowest || y < kMargin)
                continue;
            const qint64 area = coveredArea(QRect(x, y, w, h), actions);
            if (area < bestArea) {
                best = y;
                bestArea = area;
            }
            if (area == 0)
                break;
        }
        m_bar->setGeometry(x, best, w, h);
    }

    QWidget *m_window;
    QFrame *m_bar;
    QLabel *m_label;
    QTimer m_timer;
    QQueue<Entry> m_queue;
    std::chrono::milliseconds m_duration = SnackBar::kDefaultDuration;
    bool m_placeQueued = false;
};

} // namespace

namespace SnackBar {

void show(QWidget *anchor, const QString &text, std::optional<std::chrono::milliseconds> duration)
{
    SnackBarHost::of(anchor, true)->enqueue(text, duration);
}

void setDuration(QWidget *anchor, std::chrono::milliseconds duration)
{
    SnackBarHost::of(anchor, true)->setDuration(duration);
}

std::chrono::milliseconds duration(QWidget *anchor)
{
    const auto *host = SnackBarHost::of(anchor, false);
    return host ? host->duration() : kDefaultDuration;
}

QString currentText(QWidget *anchor)
{
    const auto *host = SnackBarHost::of(anchor, false);
    return host ? host->currentText() : QString();
}

int pendingCount(QWidget *anchor)
{
    const auto *host = SnackBarHost::of(anchor, false);
    return host ? host->pending() : 0;
}

void hideCurrent(QWidget *anchor)
{
    if (auto *host = SnackBarHost::of(anchor, false))
        host->hideCurrent();
}

void clear(QWidget *anchor)
{
    if (auto *host = SnackBarHost::of(anchor, false))
        host->clear();
}

} // namespace SnackBar
