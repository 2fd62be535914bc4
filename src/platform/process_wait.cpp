#include "process_wait.h"

#include <qcoro/qcorosignal.h>

ProcessWaiter::ProcessWaiter(QProcess *process, Until until, std::chrono::milliseconds timeout)
    : m_process(process)
{
    const auto state = process->state();
    if (until == Until::Started && state != QProcess::Starting) {
        settle(state == QProcess::Running);
        return;
    }
    if (until == Until::Finished && state == QProcess::NotRunning) {
        settle(true);
        return;
    }
    if (until == Until::Started)
        connect(process, &QProcess::started, this, [this] { settle(true); });
    else
        connect(process, &QProcess::finished, this, [this] { settle(true); });
    connect(process, &QProcess::errorOccurred, this, [this, until](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            settle(until == Until::Finished);
    });
    connect(process, &QObject::destroyed, this, [this] { settle(false); });
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { settle(false); });
    m_timer.start(timeout);
}

void ProcessWaiter::settle(bool reached)
{
    if (m_done)
        return;
    m_done = true;
    m_reached = reached;
    m_timer.stop();
    if (m_process)
        disconnect(m_process, nullptr, this, nullptr);
    Q_EMIT finished();
}

namespace {

// Our own waiter instead of the coroutine library's process wrappers: their frames are built
// by the library's compiler, and a sanitizer build of ours crashed resuming from them.
QCoro::Task<bool> waitFor(
    QProcess *process, ProcessWaiter::Until until, std::chrono::milliseconds timeout)
{
    // Deleted later: the answer resumes this coroutine from inside the waiter's own signal.
    auto *waiter = new ProcessWaiter(process, until, timeout);
    if (!waiter->isDone())
        co_await qCoro(waiter, &ProcessWaiter::finished);
    const bool reached = waiter->reached();
    waiter->deleteLater();
    co_return reached;
}

} // namespace

QCoro::Task<bool> waitForProcessStarted(QProcess *process, std::chrono::milliseconds timeout)
{
    return waitFor(process, ProcessWaiter::Until::Started, timeout);
}

QCoro::Task<bool> waitForProcessFinished(QProcess *process, std::chrono::milliseconds timeout)
{
    return waitFor(process, ProcessWaiter::Until::Finished, timeout);
}
