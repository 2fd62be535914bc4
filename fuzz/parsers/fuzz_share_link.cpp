// Feeds one line, read as UTF-8, to the share-link parser and checks the verdict is coherent;
// and to the quick URI reading, which must agree with QUrl on every link it takes.
#include "services/subscription_parser.h"
#include "utils/plain_uri.h"

#include <QString>
#include <QUrl>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto line
        = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const auto verdict = ShareLinkParser::parse(line);
    if (verdict.accepted) {
        const bool knownPrefix = line.startsWith(u"vmess://") || line.startsWith(u"vless://")
            || line.startsWith(u"ss://");
        if (!knownPrefix || !verdict.rejection.isEmpty())
            std::abort();
    } else if (verdict.rejection.isEmpty() || !verdict.displayName.isEmpty()) {
        std::abort();
    }
    if (const auto plain = PlainUri::read(line)) {
        const QUrl url(line, QUrl::StrictMode);
        if (!url.isValid() || url.host().toLower() != plain->host
            || std::max(url.port(), 0) != plain->port)
            std::abort();
    }
    return 0;
}
