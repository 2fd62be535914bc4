// Feeds one line, read as UTF-8, to the share-link parser and checks the verdict is coherent.
#include "services/subscription_parser.h"

#include <QString>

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
    return 0;
}
