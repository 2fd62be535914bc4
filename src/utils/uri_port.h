#pragma once

#include <QStringView>

/// Whether the port written in a URI authority ("user@host:port", "[v6]:port", "host") is
/// absent or at most 65535. QUrl reads the digits into a 64-bit number that wraps, so
/// "host:18446744073709552059" would pass it as port 443. Text that is not a port at all is
/// left for QUrl to judge (answers true).
[[nodiscard]] bool authorityPortFits(QStringView authority);
