#pragma once

#include <QString>
#include <QStringView>

#include <optional>

/// Decodes a form-encoded component as share links carry them: "+" is a space, "%XX" is a
/// byte; the bytes must form strict UTF-8. nullopt for a broken escape or bytes that are not
/// UTF-8.
[[nodiscard]] std::optional<QString> formDecode(QStringView text);
