#pragma once

#include <QString>
#include <QStringView>

#include <optional>

/// A quick reading of the plainest share links: "scheme://[userinfo@]host[:port][/path][?query]
/// [#fragment]" in printable ASCII, every part made of the characters RFC 3986 allows it, every
/// "%" followed by two hex digits, the host a DNS name whose last label starts with a letter
/// (never "xn--") or an IPv4 address in plain dotted decimal, the port absent or 1 to 65535
/// without leading zeros.
/// Such a link is one QUrl accepts in strict mode, with the same host (lower-cased) and port;
/// anything else gets nullopt and is left to QUrl. Most subscription lines are this plain, and
/// QUrl takes several times as long to read them.
namespace PlainUri {

struct HostPort
{
    QString host; ///< lower-cased
    int port = 0; ///< 0 when the link gives none
};

[[nodiscard]] std::optional<HostPort> read(QStringView link);

} // namespace PlainUri
