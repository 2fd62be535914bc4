#pragma once

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <chrono>

/// One wait for a child process to start or to end, bounded by a time-out. The answer may be
/// known before anyone waits; `finished()` is emitted once either way.
class ProcessWaiter : public QObject
{
    Q_OBJECT
public:
    enum class Until { Started, Finished };

    ProcessWaiter(QProcess *process, Until until, std::chrono::milliseconds timeout);

    [[nodiscard]] bool isDone() const { return m_done; }
    /// Whether the process reached what was waited for in time.
    [[nodiscard]] bool reached() const { return m_reached; }

Q_SIGNALS:
    void finished();

private:
    void settle(bool reached);

    QPointer<QProcess> m_process;
    QTimer m_timer;
    bool m_done = false;
    bool m_reached = false;
};

/// Waits until `process` has started (true) or failed to start (false), within `timeout`.
QCoro::Task<bool> waitForProcessStarted(QProcess *process, std::chrono::milliseconds timeout);
/// Waits until `process` has ended (true, also when it was not running), within `timeout`.
QCoro::Task<bool> waitForProcessFinished(QProcess *process, std::chrono::milliseconds timeout);
