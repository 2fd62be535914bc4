#pragma once

#include <QString>

/// The application's style sheet, with "@name@" wherever a value of the theme goes in
/// (`AppTheme::_styleSheet` fills them).
[[nodiscard]] const QString &styleSheetTemplate();
