#pragma once

#include <QObject>
#include <QVariant>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

/// A one-shot result a coroutine can wait for. Shared between whoever completes it (a route, an
/// overlay) and the waiting coroutine, so the waiter resumes even when the completer is gone.
class Completion : public QObject
{
    Q_OBJECT
public:
    /// The first call wins; later calls change nothing.
    void complete(const QVariant &value);
    [[nodiscard]] bool isDone() const { return m_done; }
    [[nodiscard]] const QVariant &value() const { return m_value; }

    /// Waits until `completion` is completed (at once when it already is) and answers its value.
    static QCoro::Task<QVariant> wait(std::shared_ptr<Completion> completion);

Q_SIGNALS:
    void completed(const QVariant &value);

private:
    bool m_done = false;
    QVariant m_value;
};

/// Waits `duration` on a timer owned by `owner`; answers false at once when `owner` is destroyed
/// first. Unlike a free-standing sleep, the waiting frame never outlives its owner unresumed.
QCoro::Task<bool> sleepWhileAlive(QObject *owner, std::chrono::milliseconds duration);
