#include "platform/font_coverage.h"

#include <QList>

#include <algorithm>
#include <fontconfig/fontconfig.h>
#include <memory>

namespace {

// Whether some font (the application's own too) has a glyph for `point`.
bool someFontHas(char32_t point)
{
    const std::unique_ptr<FcCharSet, decltype(&FcCharSetDestroy)> characters(
        FcCharSetCreate(), FcCharSetDestroy);
    FcCharSetAddChar(characters.get(), point);
    const std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(
        FcPatternCreate(), FcPatternDestroy);
    FcPatternAddCharSet(pattern.get(), FC_CHARSET, characters.get());
    const std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> fields(
        FcObjectSetBuild(FC_FAMILY, nullptr), FcObjectSetDestroy);
    const std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> fonts(
        FcFontList(nullptr, pattern.get(), fields.get()), FcFontSetDestroy);
    return fonts && fonts->nfont > 0;
}

} // namespace

std::optional<bool> installedFontsCover(const QString &text)
{
    // Character by character, as the renderer falls back for each on its own.
    const QList<uint> points = text.toUcs4();
    return std::all_of(points.begin(), points.end(), someFontHas);
}
