#pragma once

#include <QObject>

/// Counts calls under way and says when the last one has ended, so a waiter needs no poll.
class PendingCalls : public QObject
{
    Q_OBJECT
public:
    PendingCalls() = default;
    /// Wakes whoever still waits: with the counter gone there is nothing left to wait for.
    ~PendingCalls() override;

    void begin() { ++m_count; }
    void end();
    [[nodiscard]] int count() const { return m_count; }

Q_SIGNALS:
    /// The count went back to zero, or the counter is going away.
    void drained();

private:
    int m_count = 0;
};
