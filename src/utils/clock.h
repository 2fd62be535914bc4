#pragma once

#include <QtGlobal>

#include <functional>

/// Milliseconds since the Unix epoch; tests supply their own to move time.
using Clock = std::function<qint64()>;

[[nodiscard]] Clock systemClock();
