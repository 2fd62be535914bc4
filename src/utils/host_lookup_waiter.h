#pragma once

#include <QHostInfo>
#include <QObject>

/// Holds one name lookup's answer; the answer may arrive before anyone waits for it.
class HostLookupWaiter : public QObject
{
    Q_OBJECT
public:
    bool done = false;
    QHostInfo info;

    void deliver(const QHostInfo &answer)
    {
        info = answer;
        done = true;
        Q_EMIT finished();
    }

Q_SIGNALS:
    void finished();
};
