#pragma once

#include <QString>

#include <optional>

/// Whether some installed font has a glyph for every character of `text`, found without
/// loading any font: on Linux one query to fontconfig. Empty where the platform has no such
/// query; the caller then asks the text renderer, whose search through every fallback family
/// loads and keeps a pattern per family (some 300 KB for a character no font has).
[[nodiscard]] std::optional<bool> installedFontsCover(const QString &text);
