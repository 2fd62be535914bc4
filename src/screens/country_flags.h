#pragma once

#include "l10n/country_names.h"

#include <QPixmap>
#include <QString>

class QWidget;

/// Where the bundled flag pictures live, named by two-letter code.
inline const QString kFlagAssetFolder = QStringLiteral(":/assets/images/nation/");
/// Shown when a name points at no country, and drawn when a code has no picture nor emoji.
inline const QString kNoFlagEmoji = QStringLiteral("\U0001F4F6");
/// Edge of a flag picture beside a node, in logical pixels.
constexpr int kFlagSize = 28;

/// The two regional indicator symbols of `code`, or kNoFlagEmoji when it is not two characters.
[[nodiscard]] QString countryCodeToFlagEmoji(const QString &code);
/// The flag emoji of the name's code, or kNoFlagEmoji when the name gives no code.
[[nodiscard]] QString flagEmojiFromName(const QString &name);

/// The flag picture of `code` from `folder`, trying "XX.png", "xx.png", "XX.PNG" and "xx.PNG" in
/// that order, scaled to fit `logicalSize` at `devicePixelRatio`; null when none loads.
[[nodiscard]] QPixmap flagPictureForCode(const QString &code, int logicalSize,
    qreal devicePixelRatio, const QString &folder = kFlagAssetFolder);
/// The circular flag of the name's country, or its emoji (kNoFlagEmoji without a country)
/// painted into a pixmap of the same size. Cached per code, size and ratio.
[[nodiscard]] QPixmap flagPixmapForName(
    const QString &name, int logicalSize, qreal devicePixelRatio);
/// The same for a code already derived ("" for none).
[[nodiscard]] QPixmap flagPixmapForCode(
    const QString &code, int logicalSize, qreal devicePixelRatio);
/// A kFlagSize square label with the flag picture, or the emoji text at a 28 px font when the
/// name gives no code or the code has no picture.
[[nodiscard]] QWidget *_flagWidgetFromName(const QString &name, QWidget *parent = nullptr);
