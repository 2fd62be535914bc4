#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace StrictBase64 {

/// Decodes text that is Base64 and nothing else: standard or URL-safe alphabet (either, as
/// decoders that know both accept them),
/// "=" padding required, length a multiple of four, no white space or line breaks.
[[nodiscard]] std::optional<QByteArray> decode(QByteArrayView text);

/// Decodes as `decode` does after appending "=" until the length is a multiple of four.
[[nodiscard]] std::optional<QByteArray> decodePadded(QByteArrayView text);

/// Strict UTF-8: nullopt on any invalid sequence.
[[nodiscard]] std::optional<QString> utf8(QByteArrayView bytes);

/// Whether `utf8` would accept `bytes`, without building the text.
[[nodiscard]] bool isUtf8(QByteArrayView bytes);

} // namespace StrictBase64
