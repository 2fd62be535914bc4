#pragma once

// An application that prints "first_frame_ns N" (wall clock) the moment the event that carried
// the first paint of any widget has been handled (the paint pass flushed to the window), then,
// after `idleMs` of idling, "rss_kb N" from /proc/self/status, and calls `done`.

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

class ProbedApplication : public QApplication
{
public:
    ProbedApplication(int &argc, char **argv)
        : QApplication(argc, argv)
    { }

    void whenIdle(int idleMs, std::function<void()> done)
    {
        m_idleMs = idleMs;
        m_done = std::move(done);
    }

    bool notify(QObject *receiver, QEvent *event) override
    {
        // Other threads' events (the network's) pass through here too; only the window's
        // thread draws, and counting theirs would tangle the depth count.
        if (QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        if (!m_paintSeen && event->type() == QEvent::Paint)
            m_paintSeen = true;
        ++m_depth;
        const bool handled = QApplication::notify(receiver, event);
        if (--m_depth == 0 && m_paintSeen && !m_reported) {
            m_reported = true;
            const auto now = std::chrono::system_clock::now().time_since_epoch();
            std::printf("first_frame_ns %lld\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
            std::fflush(stdout);
            // For profiles of the start alone (perf record, strace): nothing after this frame.
            if (qEnvironmentVariableIsSet("PROBE_EXIT_AT_FIRST_FRAME"))
                std::_Exit(0);
            QTimer::singleShot(m_idleMs, this, [this] {
                std::printf("rss_kb %lld\n", residentKb());
                if (qEnvironmentVariableIsSet("PROBE_SMAPS")) {
                    QFile in(QStringLiteral("/proc/self/smaps"));
                    QFile out(qEnvironmentVariable("PROBE_SMAPS"));
                    if (in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly))
                        out.write(in.readAll());
                }
                std::fflush(stdout);
                if (m_done)
                    m_done();
            });
        }
        return handled;
    }

private:
    static long long residentKb()
    {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').first().toLongLong();
        }
        return -1;
    }

    int m_idleMs = 1500;
    std::function<void()> m_done;
    int m_depth = 0;
    bool m_paintSeen = false;
    bool m_reported = false;
};
