#pragma once

#include <functional>

class QWidget;

/// Runs `action` once the first frame of `window` (a paint of it or of any widget inside it) is
/// out, on the next turn of the event loop. Nothing runs if the window goes first.
void afterFirstFrame(QWidget *window, std::function<void()> action);
