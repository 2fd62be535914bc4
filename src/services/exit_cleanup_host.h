#pragma once

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

class TerminationWatcher;

/// The host side of the clean-up channel, installed by every front end: on SIGINT, SIGTERM,
/// session end (SIGHUP, log-off) and on a normal quit it calls "cleanupOnExit" and waits for the
/// reply before the process ends, so the system proxy never points at a dead port.
class ExitCleanupHost : public QObject
{
    Q_OBJECT
public:
    static constexpr int kReplyTimeoutMs = 20000;

    explicit ExitCleanupHost(QObject *parent = nullptr);
    ~ExitCleanupHost() override;

    /// Calls "cleanupOnExit" once and waits for its reply (bounded); later calls wait for the
    /// same clean-up. Answers whether the reply was true.
    QCoro::Task<bool> cleanup();
    /// Cleans up, then asks the event loop to exit with `exitCode`.
    QCoro::Task<void> cleanupAndQuit(int exitCode = 0);
    [[nodiscard]] bool cleanedUp() const { return m_state == State::Done; }

Q_SIGNALS:
    /// The operating system asked the process to end (`reason` such as "SIGTERM").
    void terminationRequested(const QString &reason);
    void cleanupFinished(bool ok);

private:
    enum class State { Idle, Running, Done };
    State m_state = State::Idle;
    bool m_ok = false;
    TerminationWatcher *m_watcher;
};
