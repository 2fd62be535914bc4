/*
 * Maps an order's status number to a string-table key with one stateless switch; no translated
 * text is produced here.
 */
#include "l10n/order_status.h"

namespace OrderStatus {

QString key(std::int64_t status)
{
    switch (status) {
    case 0:
        return QStringLiteral("order_status_pending");
    case 1:
        return QStringLiteral("order_status_processing");
    case 2:
        return QStringLiteral("order_status_cancelled");
    case 3:
        return QStringLiteral("order_status_completed");
    case 4:
        return QStringLiteral("order_status_deducted");
    // Negative numbers land here too: both -1 and 5 give this key, so the result is never empty.
    default:
        return QStringLiteral("unknown_status");
    }
}

} // namespace OrderStatus
