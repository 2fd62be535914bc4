#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class MethodChannel;
class TerminationWatcher;

/// One clean-up under way: its reply and its outcome, each announced by a signal. Shared by the
/// call and every waiter, so a wait ends (by signal or time-out) even when the host is gone.
class CleanupRun : public QObject
{
    Q_OBJECT
public:
    [[nodiscard]] std::optional<bool> reply() const { return m_reply; }
    [[nodiscard]] std::optional<bool> outcome() const { return m_outcome; }
    void setReply(bool ok);
    void setOutcome(bool ok);

Q_SIGNALS:
    /// The channel's reply to "cleanupOnExit" arrived (also when it comes after the time-out).
    void replied(bool ok);
    /// The clean-up ended: the reply, or false at the time-out.
    void finished(bool ok);

private:
    std::optional<bool> m_reply;
    std::optional<bool> m_outcome;
};

/// The host side of the clean-up channel, installed by every front end: on SIGINT, SIGTERM,
/// session end (SIGHUP, log-off) and on a normal quit it calls "cleanupOnExit" and waits for the
/// reply before the process ends, so the system proxy never points at a dead port.
class ExitCleanupHost : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kReplyTimeout{20000};

    /// Calls on `channel`, which its owner keeps for as long as this host.
    explicit ExitCleanupHost(MethodChannel &channel, QObject *parent = nullptr);
    ~ExitCleanupHost() override;

    /// Test seam: how long a clean-up may take (kReplyTimeout unless set).
    void setReplyTimeout(std::chrono::milliseconds timeout) { m_replyTimeout = timeout; }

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
    std::shared_ptr<CleanupRun> m_run; // while Running
    std::chrono::milliseconds m_replyTimeout = kReplyTimeout;
    QPointer<MethodChannel> m_channel;
    TerminationWatcher *m_watcher;
};
