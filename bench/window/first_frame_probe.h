#pragma once

// Prints "first_frame_ns N" (wall clock) once the first paint of any widget has finished, then,
// after `idleMs` of idling, "rss_kb N" from /proc/self/status, and calls `done`.

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <functional>

class FirstFrameProbe : public QObject
{
public:
    FirstFrameProbe(int idleMs, std::function<void()> done)
        : m_idleMs(idleMs)
        , m_done(std::move(done))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_seen && event->type() == QEvent::Paint) {
            m_seen = true;
            // Runs once the paint pass that contains this event has been flushed.
            QTimer::singleShot(0, this, [this] {
                const auto now = std::chrono::system_clock::now().time_since_epoch();
                std::printf("first_frame_ns %lld\n",
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
                std::fflush(stdout);
                QTimer::singleShot(m_idleMs, this, [this] {
                    std::printf("rss_kb %lld\n", residentKb());
                    std::fflush(stdout);
                    m_done();
                });
            });
        }
        return QObject::eventFilter(watched, event);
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

    int m_idleMs;
    std::function<void()> m_done;
    bool m_seen = false;
};
