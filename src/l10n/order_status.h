#pragma once

#include <QString>

#include <cstdint>

namespace OrderStatus {

/// The string-table key that names an order's status as the panel numbers it: 0 pending,
/// 1 processing, 2 cancelled, 3 completed, 4 deducted; "unknown_status" for any other number.
[[nodiscard]] QString key(std::int64_t status);

} // namespace OrderStatus
