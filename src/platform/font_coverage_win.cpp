#include "platform/font_coverage.h"

std::optional<bool> installedFontsCover(const QString &)
{
    // DirectWrite's fallback answers through the text renderer.
    return std::nullopt;
}
