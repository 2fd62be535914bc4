#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QByteArray>
#include <QString>

// Text forms for debug lines that hide the secrets panel answers and links carry.
namespace Redact {

inline constexpr auto kMask = "***";

/// Dumps JSON with the values of secret keys ("token", "auth_data", "uuid", "password",
/// "subscribe_url", ...) replaced by "***". Containers nested deeper than 32 levels are shown as
/// "…": panel answers never nest that far, and a hostile one must not exhaust the stack.
[[nodiscard]] QString json(const nlohmann::json &value);
/// A response body: JSON is masked as above; other text is cut to a short prefix.
[[nodiscard]] QString body(QByteArrayView bytes);
/// An address with its user-info, query values, fragment and every path segment that is not a
/// route word ("api", "v1", "client", "subscribe", "s", ...) masked: the token may sit there.
[[nodiscard]] QString url(const QString &address);
/// A share link reduced to scheme, host, port and display name.
[[nodiscard]] QString shareLink(const QString &link);

} // namespace Redact
