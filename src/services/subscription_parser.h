#pragma once

#include "models/v2board_models.h"

#include <QList>
#include <QString>

struct ShareLinkVerdict
{
    bool accepted = false;
    QString displayName;
    QString rejection;
};

namespace ShareLinkParser {
[[nodiscard]] ShareLinkVerdict parse(const QString &line);
}

namespace SubscriptionParser {
/// The subscription text: the Base64-decoded text when the whole body is strict Base64 of strict
/// UTF-8, else the body itself.
[[nodiscard]] QString decodeBody(const QString &body);
/// Decodes, splits into lines and turns every accepted share link into a node, in order.
[[nodiscard]] QList<V2BoardNode> parseText(const QString &body);
} // namespace SubscriptionParser
