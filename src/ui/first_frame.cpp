/*
 * Runs an action once after a window has first been painted. A watcher, created as a child of the
 * window, filters the whole application's events until it sees a paint for the window or a widget
 * inside it. It then stops filtering, runs the action from a zero timer and deletes itself; if the
 * window is destroyed before that, the watcher and its timer go too.
 */
#include "first_frame.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {

class FirstFrameWatcher : public QObject
{
public:
    FirstFrameWatcher(QWidget *window, std::function<void()> action)
        : QObject(window)
        , m_window(window)
        , m_action(std::move(action))
    {
        // The filter sits on the application because a child's paint event goes to the child, not
        // to the window.
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_fired && watched->isWidgetType()
            && (watched == m_window || m_window->isAncestorOf(static_cast<QWidget *>(watched)))) {
            m_fired = true;
            QCoreApplication::instance()->removeEventFilter(this);
            // The paint pass this event belongs to is flushed before the timer runs.
            QTimer::singleShot(0, this, [this] {
                // The action is moved into a local so that it stays alive while it runs, even if
                // it destroys the window and this watcher with it.
                const auto action = std::move(m_action);
                deleteLater();
                action();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget *m_window;
    std::function<void()> m_action;
    bool m_fired = false;
};

} // namespace

void afterFirstFrame(QWidget *window, std::function<void()> action)
{
    new FirstFrameWatcher(window, std::move(action));
}
