#pragma once

#include "models/v2board_models.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

/// What the share-link parser says about one line: accepted with its display name, or rejected
/// with a reason for the debug console (never the link's content).
struct ShareLinkVerdict
{
    bool accepted = false;
    QString displayName;
    QString rejection;
};

namespace ShareLinkParser {
/// Accepts a "vmess://", "vless://" or "ss://" link written with the lower-case prefix and gives
/// its display name (untrimmed). Does not trim the line.
[[nodiscard]] ShareLinkVerdict parse(const QString &line);
} // namespace ShareLinkParser

namespace SubscriptionParser {
/// The subscription text: the Base64-decoded text when the whole body is strict Base64 of strict
/// UTF-8, else the body itself.
[[nodiscard]] QString decodeBody(const QString &body);
/// Decodes, splits at line feeds, trims, drops empty lines and turns every accepted share link
/// into a node, in order, numbering unnamed nodes by the count accepted before them. Writes the
/// subscription debug lines; they show a skipped line's scheme and length, never its text.
[[nodiscard]] QList<V2BoardNode> parseText(const QString &body);
/// `parseText` of the body read as UTF-8, without first turning all of it into a text.
[[nodiscard]] QList<V2BoardNode> parseUtf8(QByteArrayView body);
} // namespace SubscriptionParser
