/*
 * Finds the flag for a country code, falling back step by step when no picture loads:
 * flagPixmapForCode paints a substitute, while the label widget shows emoji text. An empty code
 * stands for a name without a country throughout. Pixmaps are kept in QPixmapCache under two
 * prefixes, "flag|" for loaded pictures and "badge|" for final results with fallbacks. Keeping
 * them apart lets flagPictureForCode still answer null for a code whose painted fallback is
 * cached.
 */
#include "country_flags.h"

#include "platform/font_coverage.h"
#include "ui/material_icons.h"
#include "ui/png_image.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPixmapCache>

using namespace Qt::StringLiterals;

namespace {

QString cacheKey(const QString &code, int logicalSize, qreal devicePixelRatio)
{
    // Size and ratio belong in the key because the stored pixmaps are already scaled to them.
    return code + u'/' + QString::number(logicalSize) + u'/' + QString::number(devicePixelRatio);
}

// Without a picture: the emoji when a font can draw it, else the code in a grey circle, or a
// globe for a name without a country, so the row never shows a missing-glyph box.
QPixmap paintFallback(const QString &code, int logicalSize, qreal devicePixelRatio)
{
    const int side = qRound(logicalSize * devicePixelRatio);
    QPixmap pixmap(side, side);
    // From here the painter works in logical units: at size 24 and ratio 2 the pixmap has 48
    // pixels, yet the box below is 24 wide.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF box(0, 0, logicalSize, logicalSize);
    const QString emoji = code.isEmpty() ? kNoFlagEmoji : countryCodeToFlagEmoji(code);
    QFont font = QGuiApplication::font();
    // Multiplying first keeps the whole-number result close: 24 gives 18. The lower bound of 1
    // matters because a font's pixel size must be above zero.
    font.setPixelSize(qMax(1, logicalSize * 3 / 4));
    bool drawable = true;
    // When the lookup gives no answer, each code point of the emoji has to be in the application
    // font instead.
    if (const std::optional<bool> covered = installedFontsCover(emoji)) {
        drawable = *covered;
    } else {
        const QFontMetrics metrics(font);
        for (const char32_t point : emoji.toUcs4())
            drawable = drawable && metrics.inFontUcs4(point);
    }
    if (drawable) {
        painter.setFont(font);
        painter.drawText(box, Qt::AlignCenter, emoji);
        return pixmap;
    }
    const QColor grey(0x75, 0x75, 0x75);
    if (code.isEmpty()) {
        painter.drawPixmap(box.toRect(), MaterialIcons::pixmap(u"public", grey, logicalSize));
        return pixmap;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(grey);
    painter.drawEllipse(box);
    font.setPixelSize(qMax(1, logicalSize * 2 / 5));
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, code);
    return pixmap;
}

} // namespace

QString countryCodeToFlagEmoji(const QString &code)
{
    const QString upper = code.toUpper();
    if (upper.size() != 2)
        return kNoFlagEmoji;
    // The regional indicator symbols start at U+1F1E6 for "A".
    constexpr char32_t kOffset = 127397;
    // "D" is 68, and 68 + 127397 is 127465, or U+1F1E9. Fonts with flags draw two such symbols in
    // a row as one flag. Only the length is checked above, so the caller has to pass two Latin
    // letters.
    const char32_t points[] = {upper.at(0).unicode() + kOffset, upper.at(1).unicode() + kOffset};
    return QString::fromUcs4(points, 2);
}

QString flagEmojiFromName(const QString &name)
{
    const QString code = countryCodeFromName(name);
    return code.isEmpty() ? kNoFlagEmoji : countryCodeToFlagEmoji(code);
}

QPixmap flagPictureForCode(
    const QString &code, int logicalSize, qreal devicePixelRatio, const QString &folder)
{
    if (code.isEmpty())
        return {};
    // Qt's pixmap cache keeps what was loaded: a list of thousands of nodes asks for the same
    // few codes.
    const QString key = u"flag|"_s + folder + u'|' + cacheKey(code, logicalSize, devicePixelRatio);
    if (QPixmap hit; QPixmapCache::find(key, &hit))
        return hit;

    const QString upper = code.toUpper();
    const QString lower = code.toLower();
    // Resource paths are case-sensitive, so "de" is tried as DE.png, de.png, DE.PNG and de.PNG.
    // The pairs hold references, so upper and lower must outlive the loop.
    const std::pair<const QString &, QLatin1StringView> spellings[]
        = {{upper, ".png"_L1}, {lower, ".png"_L1}, {upper, ".PNG"_L1}, {lower, ".PNG"_L1}};
    QImage image;
    for (const auto &[stem, extension] : spellings) {
        // The double-size drawing of the same spelling first on a high-density screen.
        if (devicePixelRatio > 1.0)
            image = PngImage::read(folder + stem + "@2x"_L1 + extension);
        if (image.isNull())
            image = PngImage::read(folder + stem + extension);
        if (!image.isNull())
            break;
    }
    QPixmap picture = QPixmap::fromImage(std::move(image));
    // Only a loaded picture is stored; a miss returns null and is looked up again on the next
    // call.
    if (!picture.isNull()) {
        const int side = qRound(logicalSize * devicePixelRatio);
        // The proportions are kept, so a 60 by 40 picture at side 24 becomes 24 by 16 and the
        // result may be smaller than the square asked for.
        if (picture.width() != side || picture.height() != side)
            picture = picture.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        picture.setDevicePixelRatio(devicePixelRatio);
        QPixmapCache::insert(key, picture);
    }
    return picture;
}

QPixmap flagPixmapForName(const QString &name, int logicalSize, qreal devicePixelRatio)
{
    return flagPixmapForCode(countryCodeFromName(name), logicalSize, devicePixelRatio);
}

QPixmap flagPixmapForCode(const QString &code, int logicalSize, qreal devicePixelRatio)
{
    const QString key = u"badge|"_s + cacheKey(code, logicalSize, devicePixelRatio);
    if (QPixmap hit; QPixmapCache::find(key, &hit))
        return hit;
    QPixmap pixmap = flagPictureForCode(code, logicalSize, devicePixelRatio);
    if (pixmap.isNull())
        pixmap = paintFallback(code, logicalSize, devicePixelRatio);
    // Fallbacks are stored too, which spares a code without a picture the file lookups and the
    // painting on later calls.
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

QWidget *_flagWidgetFromName(const QString &name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QStringLiteral("flag"));
    label->setAlignment(Qt::AlignCenter);
    const QString code = countryCodeFromName(name);
    // Without a parent the screen is not known yet, so the application's ratio is used, which is
    // the highest among the screens.
    const qreal ratio = parent ? parent->devicePixelRatioF() : qApp->devicePixelRatio();
    const QPixmap picture = flagPictureForCode(code, kFlagSize, ratio);
    if (!picture.isNull()) {
        label->setFixedSize(kFlagSize, kFlagSize);
        label->setPixmap(picture);
        return label;
    }
    // A minimum and not a fixed size, since an emoji set at kFlagSize pixels can come out wider
    // than that and would be cut off.
    label->setMinimumSize(kFlagSize, kFlagSize);
    QFont font = label->font();
    font.setPixelSize(kFlagSize);
    label->setFont(font);
    label->setText(code.isEmpty() ? kNoFlagEmoji : countryCodeToFlagEmoji(code));
    return label;
}
