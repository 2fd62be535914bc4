#pragma once

#include <QString>

/// The upper-case two-letter country code a node's name points at, "" when none: a leading
/// two-letter code ("jp Tokyo"), else the first country whose name, in Chinese or English, the
/// node's name holds.
[[nodiscard]] QString countryCodeFromName(const QString &name);
