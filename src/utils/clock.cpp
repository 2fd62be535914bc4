/*
 * Reads the wall clock, which can jump when the system time is set.
 */
#include "clock.h"

#include <QDateTime>

Clock systemClock()
{
    return [] { return QDateTime::currentMSecsSinceEpoch(); };
}
