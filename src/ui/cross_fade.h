#pragma once

#include <QEasingCurve>
#include <QPixmap>

#include <chrono>

class QWidget;

/// Lays `before` over `window` and fades it out, so whatever the window shows now appears to
/// blend in from the old picture. The layer ("themeTransition") lets taps through and removes
/// itself at the end; a new fade replaces a running one.
void crossFade(QWidget *window, const QPixmap &before, std::chrono::milliseconds duration,
    const QEasingCurve &curve);
