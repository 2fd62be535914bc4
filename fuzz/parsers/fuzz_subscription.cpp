// Feeds a whole subscription body, read as UTF-8, to the decoder and the line parser, with the
// debug lines formatted (into a handler that drops them), and checks every node against the
// node table's guarantees.
#include "services/subscription_parser.h"

#include <QLoggingCategory>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void dropMessage(QtMsgType, const QMessageLogContext &, const QString &)
{ }

bool isKnownProtocol(const QString &protocol)
{
    return protocol == u"vmess" || protocol == u"vless" || protocol == u"ss";
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(dropMessage);
    QLoggingCategory::setFilterRules(QStringLiteral("velmora.subscription.debug=true"));
    // Qt's lazily built tables (logging registry, URL and codec data) are made here, before the
    // leak checker starts counting allocations per input.
    (void)SubscriptionParser::parseText(
        QStringLiteral("vless://u@[::1]:1#%E9%A6%99+x\nss://m:p@例子.测试:2#a b\ntrojan://x"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto body
        = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    (void)SubscriptionParser::decodeBody(body);
    const auto nodes = SubscriptionParser::parseText(body);
    for (const auto &node : nodes) {
        if (node.id != 0 || node.name.isEmpty() || node.name != node.name.trimmed()
            || !isKnownProtocol(node.protocol) || node.port < 0 || node.port > 65535
            || node.url.isEmpty() || node.url != node.url.trimmed() || node.alterId != u"0"
            || node.level != u"0")
            std::abort();
        // Every node's link is one the share-link parser accepts on its own.
        if (!ShareLinkParser::parse(node.url).accepted)
            std::abort();
        if (node.protocol == u"vmess" && (!node.server.isEmpty() || node.port != 0))
            std::abort();
    }
    return 0;
}
