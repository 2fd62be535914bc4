#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QByteArray>
#include <QString>

// Text forms for debug lines that hide the secrets panel answers and links carry.
namespace Redact {

inline constexpr auto kMask = "***";

/// Dumps JSON with the values of secret keys ("token", "auth_data", "uuid", "password",
/// "subscribe_url", ...) replaced by "***", at any depth.
[[nodiscard]] QString json(const nlohmann::json &value);
/// A response body: JSON is masked as above; other text is cut to a short prefix.
[[nodiscard]] QString body(QByteArrayView bytes);
/// An address with its query values and user-info masked.
[[nodiscard]] QString url(const QString &address);
/// A share link reduced to scheme, host, port and display name.
[[nodiscard]] QString shareLink(const QString &link);

} // namespace Redact
