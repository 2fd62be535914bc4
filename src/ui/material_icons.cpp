/*
 * Turns icon names into glyphs of the bundled font and paints them into pixmaps. A name is looked
 * up in a sorted table of codepoints, the font maps the codepoint to a glyph, and the glyph is
 * drawn centred in a square. The font is loaded once and shared by all calls. A failure on the way
 * yields a transparent pixmap of the requested size, so layouts keep their measure.
 */
#include "material_icons.h"

#include "theme/local_font_config.h"
#include "utils/log_categories.h"

#include <QGlyphRun>
#include <QGuiApplication>
#include <QPainter>
#include <QRawFont>

#include <algorithm>
#include <array>
#include <utility>

namespace {

// Codepoints from the font's ligature table, sorted by name. The build keeps only these glyphs
// of the font (src/ui/CMakeLists.txt reads them from the lines below, one entry per line).
constexpr std::array<std::pair<std::u16string_view, char32_t>, 57> kCodepoints{{
    {u"account_balance", 0xe84f},
    {u"account_balance_wallet", 0xe850},
    {u"arrow_back", 0xe5c4},
    {u"arrow_forward_ios", 0xe5e1},
    {u"broken_image", 0xe3ad},
    {u"campaign", 0xef49},
    {u"cancel", 0xe5c9},
    {u"card_giftcard", 0xe8f6},
    {u"chat", 0xe0b7},
    {u"check", 0xe5ca},
    {u"check_circle", 0xe86c},
    {u"chevron_right", 0xe5cc},
    {u"clear", 0xe14c},
    {u"close", 0xe5cd},
    {u"construction", 0xea3c},
    {u"content_copy", 0xe14d},
    {u"credit_card", 0xe870},
    {u"currency_bitcoin", 0xebc5},
    {u"dark_mode", 0xe51c},
    {u"delete_outline", 0xe92e},
    {u"description", 0xe873},
    {u"email", 0xe0be},
    {u"error", 0xe000},
    {u"error_outline", 0xe001},
    {u"expand_more", 0xe5cf},
    {u"home", 0xe88a},
    {u"info_outline", 0xe88f},
    {u"key", 0xe73c},
    {u"language", 0xe894},
    {u"light_mode", 0xe518},
    {u"lock", 0xe897},
    {u"lock_reset", 0xeade},
    {u"logout", 0xe9ba},
    {u"menu", 0xe5d2},
    {u"more_vert", 0xe5d4},
    {u"notifications", 0xe7f4},
    {u"open_in_new", 0xe89e},
    {u"payment", 0xe8a1},
    {u"person", 0xe7fd},
    {u"person_add", 0xe7fe},
    {u"person_outline", 0xe7ff},
    {u"power_settings_new", 0xe8ac},
    {u"privacy_tip", 0xf0dc},
    {u"public", 0xe80b},
    {u"qr_code", 0xef6b},
    {u"receipt_long", 0xef6e},
    {u"refresh", 0xe5d5},
    {u"security", 0xe32a},
    {u"settings", 0xe8b8},
    {u"shopping_cart", 0xe8cc},
    {u"speed", 0xe9e4},
    {u"translate", 0xe8e2},
    {u"visibility", 0xe8f4},
    {u"visibility_off", 0xe8f5},
    {u"vpn_key", 0xe0da},
    {u"warning", 0xe002},
    {u"wifi", 0xe63e},
}};

// The binary search in codepoint() relies on this order, so an entry added out of place stops the
// build instead of making names impossible to find.
static_assert(std::is_sorted(kCodepoints.begin(), kCodepoints.end(),
    [](const auto &a, const auto &b) { return a.first < b.first; }));

} // namespace

namespace MaterialIcons {

const QRawFont &font()
{
    // Drawn straight from the font file: it never enters the font database, whose scan of the
    // whole file would load every page of it.
    static const QRawFont kFont = [] {
        // The 24 pixels are only the size the shared font is loaded at; pixmap() sets its own size
        // on a copy.
        const QRawFont raw(
            LocalFontConfig::resourceData(QStringLiteral(":/velmora/ui/MaterialIcons-Regular.ttf")),
            24, QFont::PreferDefaultHinting);
        if (!raw.isValid())
            qCWarning(lcApp) << "could not load the icon font";
        return raw;
    }();
    // The result is kept even when loading failed, so there is one attempt and one warning per
    // run, and callers have to check isValid().
    return kFont;
}

QStringList knownNames()
{
    QStringList names;
    names.reserve(static_cast<qsizetype>(kCodepoints.size()));
    for (const auto &[name, point] : kCodepoints)
        names.append(QString::fromStdU16String(std::u16string(name)));
    return names;
}

char32_t codepoint(QStringView name)
{
    const std::u16string_view key(name.utf16(), static_cast<std::size_t>(name.size()));
    // The search gives the first entry not below the name, which need not be the name itself.
    // "home" finds its own entry, but "house" lands on "info_outline", fails the comparison and
    // gives 0.
    const auto it = std::lower_bound(kCodepoints.begin(), kCodepoints.end(), key,
        [](const auto &entry, std::u16string_view wanted) { return entry.first < wanted; });
    return it != kCodepoints.end() && it->first == key ? it->second : 0;
}

QPixmap pixmap(QStringView name, const QColor &color, int size)
{
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    // The pixmap is allocated in device pixels: size 24 at a ratio of 2 makes 48 by 48. Once the
    // ratio is set on it, the painter works in logical units, so the code below can reckon with
    // `size` alone.
    QPixmap result(QSize(size, size) * ratio);
    result.setDevicePixelRatio(ratio);
    result.fill(Qt::transparent);
    const char32_t glyph = codepoint(name);
    if (glyph == 0 || !font().isValid())
        return result;
    // Setting the size on a copy leaves the shared font as it was loaded.
    QRawFont sized = font();
    sized.setPixelSize(size);
    const QList<quint32> indexes = sized.glyphIndexesForString(QString::fromUcs4(&glyph, 1));
    // Glyph index 0 is the font's placeholder for a missing character, so nothing is drawn rather
    // than an empty box.
    if (indexes.size() != 1 || indexes.first() == 0)
        return result;
    // Centred in the square as a line of text would be: the advance across, ascent and descent
    // down.
    const qreal advance = sized.advancesForGlyphIndexes(indexes).first().x();
    // The origin is on the baseline, hence the added ascent. For size 24 with an advance of 20, an
    // ascent of 22 and a descent of 6, x is 2 and y is -2 + 22 = 20.
    const QPointF origin(
        (size - advance) / 2.0, (size - (sized.ascent() + sized.descent())) / 2.0 + sized.ascent());
    QGlyphRun run;
    run.setRawFont(sized);
    run.setGlyphIndexes(indexes);
    // The glyph sits at zero within the run, as `origin` alone carries the offset.
    run.setPositions({QPointF(0, 0)});
    QPainter painter(&result);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(color);
    painter.drawGlyphRun(origin, run);
    return result;
}

// The icon holds a single pixmap with the colour painted in, so another colour needs a new icon.
QIcon icon(QStringView name, const QColor &color, int size)
{
    return QIcon(pixmap(name, color, size));
}

} // namespace MaterialIcons
