#pragma once

// A stall is the longest time one event of the window's thread took to handle: while it runs,
// nothing else is drawn.

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

class StallProbe : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        // Events of other threads (the network's, the thread pool's) come through here too:
        // only the window's thread can stall the window, and counting the others would tangle
        // the depth count.
        if (QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        if (m_depth++ == 0)
            m_clock.start();
        const bool handled = QApplication::notify(receiver, event);
        if (--m_depth == 0)
            m_longestNs = qMax(m_longestNs, m_clock.nsecsElapsed());
        return handled;
    }
    void reset() { m_longestNs = 0; }
    [[nodiscard]] double longestMs() const { return double(m_longestNs) / 1e6; }

private:
    int m_depth = 0;
    QElapsedTimer m_clock;
    qint64 m_longestNs = 0;
};
