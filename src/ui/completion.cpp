#include "completion.h"

#include <QPointer>
#include <QTimer>
#include <qcoro/qcorosignal.h>

void Completion::complete(const QVariant &value)
{
    if (m_done)
        return;
    m_done = true;
    m_value = value;
    Q_EMIT completed(value);
}

QCoro::Task<QVariant> Completion::wait(std::shared_ptr<Completion> completion)
{
    if (completion->isDone())
        co_return completion->value();
    // The frame holds `completion`, so the queued resumption always finds its sender alive.
    co_return co_await qCoro(completion.get(), &Completion::completed);
}

QCoro::Task<bool> sleepWhileAlive(QObject *owner, std::chrono::milliseconds duration)
{
    auto done = std::make_shared<Completion>();
    const QPointer<QTimer> timer = new QTimer(owner);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, done.get(), [done] { done->complete(true); });
    // The timer dies with its owner; the frame then resumes instead of waiting forever.
    QObject::connect(timer, &QObject::destroyed, done.get(), [done] { done->complete(false); });
    timer->start(duration);
    const bool elapsed = (co_await Completion::wait(done)).toBool();
    // The resumption is queued: the owner, and the timer with it, may have gone after the
    // timer fired. Then the wait counts as cut short.
    if (!timer)
        co_return false;
    timer->deleteLater();
    co_return elapsed;
}
