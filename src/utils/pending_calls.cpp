/*
 * Emits drained on the step from one to zero; surplus ends are ignored.
 */
#include "pending_calls.h"

PendingCalls::~PendingCalls()
{
    if (m_count > 0)
        Q_EMIT drained();
}

void PendingCalls::end()
{
    if (m_count > 0 && --m_count == 0)
        Q_EMIT drained();
}
