#pragma once

#include <QString>

#include <chrono>
#include <optional>

class QWidget;

// Snack bars at the bottom of a window, one at a time: a new one waits until the shown one has
// had its time. A bar that would cover a button or link of the page rises to the lowest place
// clear of them, and follows the page while it shows. The bar is a QFrame "snackBar" with a
// QLabel "snackBarText".
namespace SnackBar {
inline constexpr std::chrono::milliseconds kDefaultDuration{4000};

/// Queues `text` on `anchor`'s window for `duration`, or for the window's duration.
void show(QWidget *anchor, const QString &text,
    std::optional<std::chrono::milliseconds> duration = std::nullopt);
/// How long a bar stays on `anchor`'s window when `show` names no duration: kDefaultDuration
/// unless set (tests shorten it).
void setDuration(QWidget *anchor, std::chrono::milliseconds duration);
[[nodiscard]] std::chrono::milliseconds duration(QWidget *anchor);
/// The text shown now on `anchor`'s window; empty when none is.
[[nodiscard]] QString currentText(QWidget *anchor);
/// How many snack bars wait behind the shown one.
[[nodiscard]] int pendingCount(QWidget *anchor);
/// Hides the shown snack bar at once; the next one follows.
void hideCurrent(QWidget *anchor);
/// Hides the shown one and drops the waiting ones.
void clear(QWidget *anchor);
} // namespace SnackBar
