#include "country_flags.h"

#include <QLabel>

QString countryCodeFromName(const QString &)
{
    return {};
}

QString countryCodeToFlagEmoji(const QString &)
{
    return kNoFlagEmoji;
}

QString flagEmojiFromName(const QString &)
{
    return kNoFlagEmoji;
}

QPixmap flagPictureForCode(const QString &, int, qreal, const QString &)
{
    return {};
}

QPixmap flagPixmapForName(const QString &, int logicalSize, qreal devicePixelRatio)
{
    QPixmap pixmap(qRound(logicalSize * devicePixelRatio), qRound(logicalSize * devicePixelRatio));
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

QWidget *_flagWidgetFromName(const QString &, QWidget *parent)
{
    auto *label = new QLabel(kNoFlagEmoji, parent);
    label->setFixedSize(kFlagSize, kFlagSize);
    return label;
}
