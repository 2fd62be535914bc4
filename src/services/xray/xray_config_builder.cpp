/*
 * Builds the JSON document the Xray core runs from one share link. The link's prefix picks a
 * ShareLinkOutbounds reader, readWith runs it, and assemble sets the resulting proxy outbound
 * among fixed log, inbound and routing blocks, adding DNS for Shadowsocks, before null leftovers
 * are cleaned away. A failure gives no document and leaves its explanation in m_lastError. The
 * static helpers swap in latency-test inbounds and serialise the document without touching builder
 * state.
 */
#include "xray_config_builder.h"

#include "services/xray/share_link_outbounds.h"
#include "utils/log_categories.h"
#include "utils/redact.h"

#include <QUrl>

#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace {

// VMess and VLESS share one document shape. Shadowsocks adds a "dns" block, a "block" outbound and
// two more routing rules.
enum class Variant { VmessOrVless, Shadowsocks };

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// ---- The parts of the document that do not depend on the link ----

OrderedJson logBlock()
{
    return OrderedJson::object({{"loglevel", "warning"}});
}

OrderedJson connectionInbounds()
{
    OrderedJson inbound = OrderedJson::object();
    inbound["tag"] = "socks";
    inbound["port"] = XrayConfigBuilder::kInboundPort;
    inbound["listen"] = "127.0.0.1";
    // HTTP proxy and SOCKS on one port: the system proxy sends its HTTP traffic here.
    inbound["protocol"] = "mixed";
    // With routeOnly false, the host name sniffed from HTTP or TLS also replaces the connection's
    // destination instead of serving routing alone.
    inbound["sniffing"] = OrderedJson::object({{"enabled", true},
        {"destOverride", OrderedJson::array({"http", "tls"})}, {"routeOnly", false}});
    inbound["settings"]
        = OrderedJson::object({{"auth", "noauth"}, {"udp", true}, {"allowTransparent", false}});
    return OrderedJson::array({inbound});
}

OrderedJson taggedOutbound(const char *tag, const char *protocol)
{
    return OrderedJson::object({{"tag", tag}, {"protocol", protocol}});
}

OrderedJson rule(std::initializer_list<std::pair<const char *, OrderedJson>> members)
{
    OrderedJson result = OrderedJson::object();
    for (const auto &[key, value] : members)
        result[key] = value;
    return result;
}

// Xray takes the first rule that matches, so order matters: the narrow rules come first and the
// 0-65535 catch-all stays last. UDP to port 443 on a private address is therefore blocked, not
// sent direct.
OrderedJson routingBlock(Variant variant)
{
    OrderedJson rules = OrderedJson::array();
    if (variant == Variant::Shadowsocks) {
        // QUIC to port 443 is dropped so browsers fall back to TCP through the node.
        rules.push_back(rule(
            {{"type", "field"}, {"port", "443"}, {"network", "udp"}, {"outboundTag", "block"}}));
    }
    rules.push_back(rule({{"type", "field"}, {"outboundTag", "direct"},
        {"ip", OrderedJson::array({"geoip:private"})}}));
    // Under "AsIs" a host name is not resolved for the geoip rule above, so private names need a
    // domain rule of their own.
    if (variant == Variant::Shadowsocks) {
        rules.push_back(rule({{"type", "field"}, {"outboundTag", "direct"},
            {"domain", OrderedJson::array({"geosite:private"})}}));
    }
    rules.push_back(rule({{"type", "field"}, {"port", "0-65535"}, {"outboundTag", "proxy"}}));
    return OrderedJson::object({{"domainStrategy", "AsIs"}, {"rules", rules}});
}

OrderedJson assemble(OrderedJson proxy, Variant variant, const OrderedJson &dns)
{
    // The proxy goes first because Xray uses the first outbound for traffic that no rule claims.
    // The tags here must match the outboundTag values in routingBlock.
    OrderedJson outbounds
        = OrderedJson::array({std::move(proxy), taggedOutbound("direct", "freedom")});
    if (variant == Variant::Shadowsocks)
        outbounds.push_back(taggedOutbound("block", "blackhole"));

    OrderedJson document = OrderedJson::object();
    document["log"] = logBlock();
    if (variant == Variant::Shadowsocks)
        document["dns"] = dns;
    document["inbounds"] = connectionInbounds();
    document["outbounds"] = std::move(outbounds);
    document["routing"] = routingBlock(variant);
    // Runs last so it sees the whole document. The link readers set unused transport blocks to
    // null, such as "tlsSettings" on a plain VLESS link, and those keys vanish here.
    XrayConfigBuilder::_cleanConfig(document);
    return document;
}

// Runs one reader; any failure becomes one line with `prefix` (also left in `reason`) and no
// document.
template <typename Reader>
std::optional<OrderedJson> readWith(Reader reader, const QString &link, const QString &prefix,
    Variant variant, const OrderedJson &dns, QString &reason)
{
    // The callers pass m_lastError as `reason`, and the Shadowsocks reader writes to that same
    // string, so clearing has to happen before the reader runs.
    reason.clear();
    QString error;
    try {
        auto proxy = reader(link, error);
        if (proxy)
            return assemble(std::move(*proxy), variant, dns);
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    // An empty error means the reader has already stored and logged its own reason, as for bad
    // Shadowsocks Base64. Skipping this block keeps that text and avoids a second log line.
    if (!error.isEmpty()) {
        reason = prefix + error;
        qCDebug(lcXray).noquote() << reason;
    }
    return std::nullopt;
}

void cleanMap(OrderedJson &map)
{
    // Keys are collected first and erased after the loop, since erasing during iteration would
    // invalidate the iterator.
    std::vector<std::string> marked;
    for (auto it = map.begin(); it != map.end(); ++it) {
        auto &value = it.value();
        if (value.is_null()) {
            marked.push_back(it.key());
        } else if (value.is_object()) {
            // Children are cleaned before the emptiness test, so removal works upwards:
            // {"a":{"b":null}} first becomes {"a":{}} and then {}.
            cleanMap(value);
            if (value.empty())
                marked.push_back(it.key());
        } else if (value.is_array()) {
            for (auto &element : value) {
                if (element.is_object())
                    cleanMap(element);
            }
        }
    }
    for (const auto &key : marked)
        map.erase(key);
}

// The text in front of "://" when it looks like a scheme; anything else may be part of a
// credential and is masked.
QString schemeForLog(const QString &link)
{
    const auto end = link.indexOf(QStringLiteral("://"));
    const QString candidate = end >= 0 ? link.left(end) : link;
    if (candidate.isEmpty())
        return candidate;
    // isLetter also accepts non-ASCII letters, hence the extra range check. The early return above
    // keeps front() off an empty string.
    bool schemeLike = candidate.front().isLetter() && candidate.front().unicode() < 0x80;
    for (const QChar c : candidate) {
        const bool allowed
            = c.unicode() < 0x80 && (c.isLetterOrNumber() || c == u'+' || c == u'-' || c == u'.');
        schemeLike = schemeLike && allowed;
    }
    return end >= 0 && schemeLike ? candidate : QString::fromLatin1(Redact::kMask);
}

} // namespace

XrayConfigBuilder::XrayConfigBuilder(DeploymentSettings settings)
    : m_settings(std::move(settings))
{ }

std::optional<OrderedJson> XrayConfigBuilder::_generateXrayConfig(const V2BoardNode &node) const
{
    m_lastError.clear();
    try {
        const QString link = node.url.trimmed();
        if (link.startsWith(QStringLiteral("vmess://")))
            return _parseVmessConfig(link);
        if (link.startsWith(QStringLiteral("vless://")))
            return _parseVlessConfig(link);
        if (link.startsWith(QStringLiteral("ss://")))
            return _parseShadowsocksConfig(link);
        m_lastError = QStringLiteral("不支持的协议: ") + schemeForLog(link);
        qCDebug(lcXray).noquote() << m_lastError;
    } catch (const std::exception &e) {
        // readWith handles what a reader throws; this catches exceptions raised outside it, for
        // example while dnsBlock() is evaluated as an argument.
        m_lastError = QStringLiteral("生成Xray配置失败: ") + QString::fromUtf8(e.what());
        qCDebug(lcXray).noquote() << m_lastError;
    }
    return std::nullopt;
}

std::optional<OrderedJson> XrayConfigBuilder::_parseVlessConfig(const QString &link) const
{
    // The null DNS value is a filler: assemble reads it for Shadowsocks only.
    return readWith(ShareLinkOutbounds::vless, link, QStringLiteral("解析Vless配置失败: "),
        Variant::VmessOrVless, OrderedJson(), m_lastError);
}

std::optional<OrderedJson> XrayConfigBuilder::_parseVmessConfig(const QString &link) const
{
    return readWith(ShareLinkOutbounds::vmess, link, QStringLiteral("解析Vmess配置失败: "),
        Variant::VmessOrVless, OrderedJson(), m_lastError);
}

std::optional<OrderedJson> XrayConfigBuilder::_parseShadowsocksConfig(const QString &link) const
{
    // Adapts the three-argument reader to the two-argument call readWith makes, handing it
    // m_lastError for the failures it logs itself.
    const auto reader = [this](const QString &text, QString &error) {
        return ShareLinkOutbounds::shadowsocks(text, error, m_lastError);
    };
    return readWith(reader, link, QStringLiteral("解析Shadowsocks配置失败: "), Variant::Shadowsocks,
        dnsBlock(), m_lastError);
}

OrderedJson XrayConfigBuilder::dnsBlock() const
{
    OrderedJson hosts = OrderedJson::object();
    hosts[utf8(m_settings.dnsSecondaryHost)] = utf8(m_settings.dnsSecondary);
    hosts[utf8(m_settings.dnsPlaceholderHost)] = "127.0.0.1";

    // The probe setting may carry a port; a "domain:" rule names the host alone.
    const QString probeHost = m_settings.connectivityProbeUrl().host(QUrl::FullyEncoded);
    // skipFallback limits this server to the domains listed here; other names never fall through
    // to it.
    OrderedJson first = OrderedJson::object();
    first["address"] = utf8(m_settings.dnsPrimary);
    first["skipFallback"] = true;
    first["domains"]
        = OrderedJson::array({utf8(QStringLiteral("domain:") + m_settings.dnsApiDomain),
            utf8(QStringLiteral("domain:") + probeHost)});
    OrderedJson regional = OrderedJson::object();
    regional["address"] = utf8(m_settings.dnsRegional);
    regional["skipFallback"] = true;
    regional["domains"] = OrderedJson::array({"geosite:cn"});
    // Answers outside these addresses are rejected, so a geosite:cn name that resolves elsewhere
    // is not accepted from the regional server.
    regional["expectIPs"] = OrderedJson::array({"geoip:cn"});

    // dnsPrimary appears twice on purpose: scoped to its domains in `first`, then as a plain entry
    // that starts the general fallback order. The last entry's host name is the one `hosts` maps
    // to dnsSecondary.
    OrderedJson servers = OrderedJson::array(
        {first, regional, utf8(m_settings.dnsPrimary), utf8(m_settings.dnsSecondary),
            utf8(QStringLiteral("https://") + m_settings.dnsSecondaryHost
                + QStringLiteral("/dns-query"))});
    return OrderedJson::object({{"hosts", hosts}, {"servers", servers}});
}

// Only the entries inside are removed; the root stays, even as an empty object, and a document
// that is not an object is left unchanged.
void XrayConfigBuilder::_cleanConfig(OrderedJson &document)
{
    if (document.is_object())
        cleanMap(document);
}

OrderedJson XrayConfigBuilder::_withTestInbounds(OrderedJson document, int httpPort, int socksPort)
{
    OrderedJson http = OrderedJson::object();
    http["tag"] = "http";
    http["port"] = httpPort;
    http["listen"] = "127.0.0.1";
    http["protocol"] = "http";
    OrderedJson socks = OrderedJson::object();
    socks["tag"] = "socks";
    socks["port"] = socksPort;
    socks["listen"] = "127.0.0.1";
    socks["protocol"] = "socks";
    socks["settings"] = OrderedJson::object({{"auth", "noauth"}, {"udp", true}});
    // Assigning to the existing key keeps "inbounds" where it was in the document.
    document["inbounds"] = OrderedJson::array({http, socks});
    return document;
}

QByteArray XrayConfigBuilder::toFileContent(const OrderedJson &document)
{
    // An indent of -1 gives one compact line, and `replace` turns invalid UTF-8 into U+FFFD where
    // the default handler would throw.
    return QByteArray::fromStdString(
        document.dump(-1, ' ', false, OrderedJson::error_handler_t::replace));
}
