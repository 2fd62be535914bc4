#include "xray_config_builder.h"

#include "utils/form_decoding.h"
#include "utils/log_categories.h"
#include "utils/redact.h"
#include "utils/strict_base64.h"
#include "utils/uri_port.h"

#include <QHash>
#include <QUrl>

#include <charconv>
#include <exception>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

enum class Variant { VmessOrVless, Shadowsocks };

// A reader step either gives its value or says why not; the reason never quotes the link.
template <typename T> using Step = std::optional<T>;

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// ---- Share links read as URIs (vless://, ss://) ----

struct ShareUri
{
    QString userInfo; // verbatim, no percent-decoding
    QString host;
    int port = 0;
    QHash<QString, QString> query; // decoded; a repeated name keeps its last value

    [[nodiscard]] std::optional<QString> param(const char *name) const
    {
        const auto it = query.constFind(QString::fromLatin1(name));
        if (it == query.constEnd())
            return std::nullopt;
        return *it;
    }
};

// Query values are form-encoded ("+" is a space, as panels write them with their form
// encoder); a broken "%" escape or bytes that are not UTF-8 make the link unreadable.
std::optional<QString> decodeQueryComponent(QStringView text)
{
    return formDecode(text);
}

Step<ShareUri> readShareUri(const QString &link, QString &error)
{
    const auto schemeEnd = link.indexOf(QStringLiteral("://"));
    if (schemeEnd <= 0) {
        error = QStringLiteral("链接不是有效的URI");
        return std::nullopt;
    }
    QStringView rest = QStringView(link).mid(schemeEnd + 3);
    if (const auto hash = rest.indexOf(u'#'); hash >= 0)
        rest = rest.left(hash);
    QStringView queryText;
    if (const auto question = rest.indexOf(u'?'); question >= 0) {
        queryText = rest.mid(question + 1);
        rest = rest.left(question);
    }
    QStringView authority = rest;
    if (const auto slash = rest.indexOf(u'/'); slash >= 0)
        authority = rest.left(slash);

    ShareUri uri;
    // The last "@" ends the user-info, so an unescaped "@" inside a password still reads.
    QStringView hostAndPort = authority;
    if (const auto at = authority.lastIndexOf(u'@'); at >= 0) {
        uri.userInfo = authority.left(at).toString();
        hostAndPort = authority.mid(at + 1);
    }

    QUrl server;
    server.setScheme(QStringLiteral("link"));
    server.setAuthority(hostAndPort.toString(), QUrl::StrictMode);
    if (!server.isValid() || !authorityPortFits(hostAndPort)) {
        error = QStringLiteral("链接的主机或端口无效");
        return std::nullopt;
    }
    // ASCII form of the host, without the brackets of an IPv6 address.
    uri.host = server.host(QUrl::FullyEncoded);
    uri.port = server.port(0);

    for (const auto item : queryText.split(u'&')) {
        if (item.isEmpty())
            continue;
        const auto equals = item.indexOf(u'=');
        if (equals == 0)
            continue;
        const auto name = decodeQueryComponent(equals < 0 ? item : item.left(equals));
        const auto value = equals < 0 ? std::optional<QString>(QString())
                                      : decodeQueryComponent(item.mid(equals + 1));
        if (!name || !value) {
            error = QStringLiteral("链接的查询参数编码无效");
            return std::nullopt;
        }
        uri.query.insert(*name, *value);
    }
    return uri;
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
    if (variant == Variant::Shadowsocks) {
        rules.push_back(rule({{"type", "field"}, {"outboundTag", "direct"},
            {"domain", OrderedJson::array({"geosite:private"})}}));
    }
    rules.push_back(rule({{"type", "field"}, {"port", "0-65535"}, {"outboundTag", "proxy"}}));
    return OrderedJson::object({{"domainStrategy", "AsIs"}, {"rules", rules}});
}

OrderedJson proxyOutbound(const char *protocol, OrderedJson settings, OrderedJson streamSettings)
{
    OrderedJson outbound = OrderedJson::object();
    outbound["tag"] = "proxy";
    outbound["protocol"] = protocol;
    outbound["settings"] = std::move(settings);
    outbound["streamSettings"] = std::move(streamSettings);
    outbound["mux"] = OrderedJson::object({{"enabled", false}, {"concurrency", -1}});
    return outbound;
}

OrderedJson assemble(OrderedJson proxy, Variant variant, const OrderedJson &dns)
{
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
    XrayConfigBuilder::_cleanConfig(document);
    return document;
}

// ---- VLESS ----

Step<OrderedJson> vlessProxy(const QString &link, QString &error)
{
    const auto uri = readShareUri(link, error);
    if (!uri)
        return std::nullopt;

    const QString id = uri->userInfo.section(u':', 0, 0);
    // The security and flow values are the query parameters "security" and "flow". Panels
    // write "security=" with no value on plain links, so empty counts as "none"; any other
    // value is passed on as given and the core decides whether it knows it.
    QString security = uri->param("security").value_or(QString());
    if (security.isEmpty())
        security = QStringLiteral("none");
    const QString flow = uri->param("flow").value_or(QString());
    // The transport blocks look at "type" itself, not at the network it defaults to.
    const auto type = uri->param("type");
    const auto host = uri->host;

    OrderedJson user = OrderedJson::object();
    user["id"] = utf8(id);
    user["encryption"] = "none";
    user["flow"] = utf8(flow);
    OrderedJson server = OrderedJson::object();
    server["address"] = utf8(host);
    server["port"] = uri->port;
    server["users"] = OrderedJson::array({user});
    const OrderedJson settings = OrderedJson::object({{"vnext", OrderedJson::array({server})}});

    const auto param = [&uri](const char *name, const QString &fallback) {
        return utf8(uri->param(name).value_or(fallback));
    };

    OrderedJson stream = OrderedJson::object();
    stream["network"] = utf8(type.value_or(QStringLiteral("tcp")));
    stream["security"] = utf8(security);
    stream["tlsSettings"] = nullptr;
    if (security == u"tls") {
        stream["tlsSettings"]
            = OrderedJson::object({{"serverName", param("sni", host)}, {"allowInsecure", false}});
    }
    stream["wsSettings"] = nullptr;
    if (type == u"ws") {
        stream["wsSettings"] = OrderedJson::object({{"path", param("path", QStringLiteral("/"))},
            {"headers", OrderedJson::object({{"Host", param("host", host)}})}});
    }
    stream["httpSettings"] = nullptr;
    if (type == u"http") {
        stream["httpSettings"]
            = OrderedJson::object({{"host", OrderedJson::array({param("host", host)})},
                {"path", param("path", QStringLiteral("/"))}});
    }
    stream["quicSettings"] = nullptr;
    if (type == u"quic") {
        stream["quicSettings"] = OrderedJson::object(
            {{"security", param("host", QString())}, {"key", param("path", QString())},
                {"header", OrderedJson::object({{"type", "none"}})}});
    }
    stream["realitySettings"] = nullptr;
    if (type == u"tcp" && security == u"reality") {
        OrderedJson reality = OrderedJson::object();
        reality["serverName"] = param("sni", host);
        reality["fingerprint"] = param("fp", QStringLiteral("chrome"));
        reality["publicKey"] = param("pbk", QString());
        reality["shortId"] = param("sid", QString());
        reality["spiderX"] = param("spx", QStringLiteral("/"));
        stream["realitySettings"] = std::move(reality);
    }
    return proxyOutbound("vless", settings, std::move(stream));
}

// ---- VMess ----

constexpr int kMaxVmessDepth = 32;

bool deeperThan(const OrderedJson &value, int limit)
{
    if (!value.is_structured())
        return false;
    if (limit == 0)
        return true;
    for (const auto &element : value) {
        if (deeperThan(element, limit - 1))
            return true;
    }
    return false;
}

// Panels send "host": null and "path": null, so a null member counts as absent.
const OrderedJson *present(const OrderedJson &object, const char *key)
{
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

OrderedJson memberOr(const OrderedJson &object, const char *key, OrderedJson fallback)
{
    const auto *value = present(object, key);
    return value ? *value : std::move(fallback);
}

bool memberIs(const OrderedJson &object, const char *key, const char *text)
{
    const auto *value = present(object, key);
    return value && value->is_string() && value->get_ref<const std::string &>() == text;
}

std::optional<std::int64_t> decimal(const std::string &text)
{
    const char *begin = text.data();
    const char *end = begin + text.size();
    if (begin != end && *begin == '+' && begin + 1 != end && *(begin + 1) != '-')
        ++begin;
    std::int64_t value = 0;
    const auto [stop, ec] = std::from_chars(begin, end, value, 10);
    if (ec != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

// The port in text form read as a decimal integer: a number or a numeric text.
std::int64_t vmessPort(const OrderedJson &object)
{
    constexpr std::int64_t kDefaultPort = 443;
    const auto *port = present(object, "port");
    if (!port)
        return kDefaultPort;
    if (port->is_number_unsigned()) {
        const auto value = port->get<std::uint64_t>();
        return value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
            ? static_cast<std::int64_t>(value)
            : kDefaultPort;
    }
    if (port->is_number_integer())
        return port->get<std::int64_t>();
    if (port->is_string())
        return decimal(port->get_ref<const std::string &>()).value_or(kDefaultPort);
    return kDefaultPort; // floats, booleans and containers do not read as integers
}

Step<OrderedJson> vmessProxy(const QString &link, QString &error)
{
    // Decoded as given: a payload whose "=" padding was dropped is not accepted.
    const auto bytes = StrictBase64::decode(link.mid(8).toUtf8());
    if (!bytes) {
        error = QStringLiteral("链接内容不是有效的Base64");
        return std::nullopt;
    }
    if (!StrictBase64::utf8(*bytes)) {
        error = QStringLiteral("链接内容不是有效的UTF-8");
        return std::nullopt;
    }
    const auto j = OrderedJson::parse(bytes->cbegin(), bytes->cend(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        error = QStringLiteral("链接内容不是JSON对象");
        return std::nullopt;
    }
    if (deeperThan(j, kMaxVmessDepth)) {
        error = QStringLiteral("链接内容的JSON嵌套过深");
        return std::nullopt;
    }

    // Members keep the JSON type they have: a number stays a number, a text stays a text.
    const OrderedJson add = memberOr(j, "add", nullptr);
    OrderedJson user = OrderedJson::object();
    user["id"] = memberOr(j, "id", "");
    user["alterId"] = memberOr(j, "aid", 0);
    user["email"] = XrayConfigBuilder::kVmessEmail;
    user["security"] = memberOr(j, "scy", "auto");
    OrderedJson server = OrderedJson::object();
    server["address"] = add.is_null() ? OrderedJson("") : add;
    server["port"] = vmessPort(j);
    server["users"] = OrderedJson::array({user});
    const OrderedJson settings = OrderedJson::object({{"vnext", OrderedJson::array({server})}});

    // A missing "add" leaves a null that the clean step removes with its key.
    OrderedJson stream = OrderedJson::object();
    stream["network"] = memberOr(j, "net", "tcp");
    stream["security"] = memberOr(j, "tls", "none");
    stream["tlsSettings"] = nullptr;
    if (memberIs(j, "tls", "tls")) {
        stream["tlsSettings"] = OrderedJson::object(
            {{"serverName", memberOr(j, "sni", add)}, {"allowInsecure", false}});
    }
    stream["wsSettings"] = nullptr;
    if (memberIs(j, "net", "ws")) {
        stream["wsSettings"] = OrderedJson::object({{"path", memberOr(j, "path", "/")},
            {"headers", OrderedJson::object({{"Host", memberOr(j, "host", add)}})}});
    }
    stream["httpSettings"] = nullptr;
    if (memberIs(j, "net", "http")) {
        stream["httpSettings"]
            = OrderedJson::object({{"host", OrderedJson::array({memberOr(j, "host", add)})},
                {"path", memberOr(j, "path", "/")}});
    }
    stream["quicSettings"] = nullptr;
    if (memberIs(j, "net", "quic")) {
        stream["quicSettings"] = OrderedJson::object({{"security", memberOr(j, "host", "")},
            {"key", memberOr(j, "path", "")}, {"header", OrderedJson::object({{"type", "none"}})}});
    }
    return proxyOutbound("vmess", settings, std::move(stream));
}

// ---- Shadowsocks ----

struct MethodAndPassword
{
    QString method;
    QString password;
};

// The password is everything after the first ":": Shadowsocks 2022 passwords are two keys
// joined by ":" and panels write them that way.
MethodAndPassword splitUserInfo(const QString &text)
{
    const auto colon = text.indexOf(u':');
    if (colon < 0)
        return {text, QString()};
    return {text.left(colon), text.mid(colon + 1)};
}

Step<OrderedJson> shadowsocksProxy(const QString &link, QString &error, QString &reason)
{
    const auto uri = readShareUri(link, error);
    if (!uri)
        return std::nullopt;

    MethodAndPassword credentials;
    if (uri->userInfo.contains(u':')) {
        // The plain form is taken as written, without percent-decoding.
        credentials = splitUserInfo(uri->userInfo);
    } else {
        const auto bytes = StrictBase64::decodePadded(uri->userInfo.toUtf8());
        const auto text = bytes ? StrictBase64::utf8(*bytes) : std::nullopt;
        if (!text) {
            reason = QStringLiteral("解析 SS Base64 用户信息失败: ")
                + (bytes ? QStringLiteral("解码结果不是有效的UTF-8")
                         : QStringLiteral("不是有效的Base64"));
            qCDebug(lcXray).noquote() << reason;
            return std::nullopt;
        }
        credentials = splitUserInfo(*text);
        // An old misspelling some panels still write in the Base64 form.
        if (credentials.method == u"cha20-ietf-poly1305")
            credentials.method = QStringLiteral("chacha20-poly1305");
        qCDebug(lcXray).noquote() << QStringLiteral("SS Base64 解码成功: method=")
                + credentials.method + QStringLiteral(", password=")
                + (credentials.password.isEmpty() ? QStringLiteral("empty")
                                                  : QString::fromLatin1(Redact::kMask));
    }

    OrderedJson server = OrderedJson::object();
    server["address"] = utf8(uri->host);
    server["port"] = uri->port;
    server["method"] = utf8(credentials.method);
    server["password"] = utf8(credentials.password);
    server["ota"] = false;
    server["level"] = 1;
    const OrderedJson settings = OrderedJson::object({{"servers", OrderedJson::array({server})}});
    return proxyOutbound("shadowsocks", settings, OrderedJson::object({{"network", "tcp"}}));
}

// Runs one reader; any failure becomes one line with `prefix` (also left in `reason`) and no
// document.
template <typename Reader>
std::optional<OrderedJson> readWith(Reader reader, const QString &link, const QString &prefix,
    Variant variant, const OrderedJson &dns, QString &reason)
{
    reason.clear();
    QString error;
    try {
        auto proxy = reader(link, error);
        if (proxy)
            return assemble(std::move(*proxy), variant, dns);
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    if (!error.isEmpty()) {
        reason = prefix + error;
        qCDebug(lcXray).noquote() << reason;
    }
    return std::nullopt;
}

void cleanMap(OrderedJson &map)
{
    std::vector<std::string> marked;
    for (auto it = map.begin(); it != map.end(); ++it) {
        auto &value = it.value();
        if (value.is_null()) {
            marked.push_back(it.key());
        } else if (value.is_object()) {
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
        m_lastError = QStringLiteral("生成Xray配置失败: ") + QString::fromUtf8(e.what());
        qCDebug(lcXray).noquote() << m_lastError;
    }
    return std::nullopt;
}

std::optional<OrderedJson> XrayConfigBuilder::_parseVlessConfig(const QString &link) const
{
    return readWith(vlessProxy, link, QStringLiteral("解析Vless配置失败: "), Variant::VmessOrVless,
        OrderedJson(), m_lastError);
}

std::optional<OrderedJson> XrayConfigBuilder::_parseVmessConfig(const QString &link) const
{
    return readWith(vmessProxy, link, QStringLiteral("解析Vmess配置失败: "), Variant::VmessOrVless,
        OrderedJson(), m_lastError);
}

std::optional<OrderedJson> XrayConfigBuilder::_parseShadowsocksConfig(const QString &link) const
{
    const auto reader = [this](const QString &text, QString &error) {
        return shadowsocksProxy(text, error, m_lastError);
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
    regional["expectIPs"] = OrderedJson::array({"geoip:cn"});

    OrderedJson servers = OrderedJson::array(
        {first, regional, utf8(m_settings.dnsPrimary), utf8(m_settings.dnsSecondary),
            utf8(QStringLiteral("https://") + m_settings.dnsSecondaryHost
                + QStringLiteral("/dns-query"))});
    return OrderedJson::object({{"hosts", hosts}, {"servers", servers}});
}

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
    return QByteArray::fromStdString(
        document.dump(-1, ' ', false, OrderedJson::error_handler_t::replace));
}
