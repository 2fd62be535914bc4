#pragma once

#include <QObject>

/// Turns the operating system's requests to end the process (SIGINT, SIGTERM and SIGHUP on
/// POSIX; console close, log-off and shut-down on Windows) into a Qt signal on the event loop,
/// so the program can clean up before it exits. One instance per process.
class TerminationWatcher : public QObject
{
    Q_OBJECT
public:
    explicit TerminationWatcher(QObject *parent = nullptr);
    ~TerminationWatcher() override;

Q_SIGNALS:
    /// `reason` is a short name such as "SIGTERM" or "logoff".
    void terminationRequested(const QString &reason);

private:
    struct Private;
    Private *d;
};
