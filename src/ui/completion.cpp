#include "completion.h"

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
