// Share links read into the "proxy" outbound of the Xray document: VLESS and Shadowsocks as
// URIs, VMess as Base64 JSON.

#include "share_link_outbounds.h"

#include "services/xray/xray_config_builder.h"
#include "utils/form_decoding.h"
#include "utils/log_categories.h"
#include "utils/redact.h"
#include "utils/strict_base64.h"
#include "utils/uri_port.h"

#include <QHash>
#include <QUrl>

#include <charconv>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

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
    if (!StrictBase64::isUtf8(*bytes)) {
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

} // namespace

namespace ShareLinkOutbounds {

std::optional<OrderedJson> vless(const QString &link, QString &error)
{
    return vlessProxy(link, error);
}

std::optional<OrderedJson> vmess(const QString &link, QString &error)
{
    return vmessProxy(link, error);
}

std::optional<OrderedJson> shadowsocks(const QString &link, QString &error, QString &reason)
{
    return shadowsocksProxy(link, error, reason);
}

} // namespace ShareLinkOutbounds
