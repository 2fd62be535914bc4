#pragma once

#include <QString>

class QFrame;

/// A one-pixel line in the theme's divider colour, between list sections and below forms.
[[nodiscard]] QFrame *makeDivider(const QString &objectName = {});
