#pragma once

#include <QString>

/// Shows a desktop notification: the tray's balloon or the desktop's notification service.
/// Tests record the calls instead.
class Notifier
{
public:
    virtual ~Notifier() = default;
    virtual void notify(const QString &title, const QString &message) = 0;
};
