#pragma once

#include "models/v2board_models.h"

#include <QString>

#include <optional>

/// The readers of the share links the engine accepts. Each gives the "proxy" outbound of the
/// Xray document for its link, or nothing with `error` saying why; no reason ever quotes the
/// link's user id, password or user-info.
namespace ShareLinkOutbounds {

[[nodiscard]] std::optional<OrderedJson> vless(const QString &link, QString &error);
[[nodiscard]] std::optional<OrderedJson> vmess(const QString &link, QString &error);
/// `reason` receives a failure the reader logged itself (the Base64 user-info).
[[nodiscard]] std::optional<OrderedJson> shadowsocks(
    const QString &link, QString &error, QString &reason);

} // namespace ShareLinkOutbounds
