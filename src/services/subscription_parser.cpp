#include "subscription_parser.h"

#include "utils/form_decoding.h"
#include "utils/log_categories.h"
#include "utils/plain_uri.h"
#include "utils/strict_base64.h"
#include "utils/uri_port.h"

#include <nlohmann/json.hpp>

#include <QStringView>
#include <QUrl>

#include <algorithm>
#include <optional>

namespace {

constexpr QStringView kVmessPrefix = u"vmess://";
constexpr QStringView kVlessPrefix = u"vless://";
constexpr QStringView kSsPrefix = u"ss://";

enum class LinkKind { Vmess, Vless, Shadowsocks, Unsupported };

// One reading of a link: the verdict and, for URI links, the host and port the node table
// needs, so a line is read as a URI only once.
struct LinkReading
{
    ShareLinkVerdict verdict;
    QString host;
    int port = 0;
};

LinkReading rejected(const QString &reason)
{
    return LinkReading{ShareLinkVerdict{false, {}, reason}, {}, 0};
}

LinkReading accepted(const QString &name, QString host = {}, int port = 0)
{
    return LinkReading{ShareLinkVerdict{true, name, {}}, std::move(host), port};
}

// The scheme test: the line's first characters lower-cased one by one (as a lower-cased copy
// of the line would start) against a lower-case prefix.
bool startsWithLowered(QStringView line, QStringView prefix)
{
    if (line.size() < prefix.size())
        return false;
    for (qsizetype i = 0; i < prefix.size(); ++i) {
        if (line[i].toLower() != prefix[i])
            return false;
    }
    return true;
}

LinkKind kindOfLowered(QStringView line)
{
    if (startsWithLowered(line, kVmessPrefix))
        return LinkKind::Vmess;
    if (startsWithLowered(line, kVlessPrefix))
        return LinkKind::Vless;
    if (startsWithLowered(line, kSsPrefix))
        return LinkKind::Shadowsocks;
    return LinkKind::Unsupported;
}

LinkReading readVmess(QStringView line)
{
    // Characters outside Latin-1 become '?', which no Base64 alphabet holds.
    const auto payload = line.mid(kVmessPrefix.size()).toLatin1();
    const auto bytes = StrictBase64::decodePadded(payload);
    if (!bytes)
        return rejected(QStringLiteral("vmess: 链接内容不是Base64"));
    if (!StrictBase64::isUtf8(*bytes))
        return rejected(QStringLiteral("vmess: 链接内容不是UTF-8"));
    const auto object = Json::parse(bytes->cbegin(), bytes->cend(), nullptr, false);
    if (object.is_discarded() || !object.is_object())
        return rejected(QStringLiteral("vmess: 链接内容不是JSON对象"));
    const auto *net = JsonRules::member(object, "net");
    if (!net || !net->is_string())
        return rejected(QStringLiteral("vmess: \"net\" 缺失或不是文本"));
    for (const char *key : {"type", "host", "path", "tls", "alpn", "fp"}) {
        const auto *value = JsonRules::member(object, key);
        if (value && !value->is_null() && !value->is_string())
            return rejected(
                QStringLiteral("vmess: \"%1\" 既不是文本也不是null").arg(QLatin1StringView(key)));
    }
    const auto *ps = JsonRules::member(object, "ps");
    if (!ps || !ps->is_string())
        return rejected(QStringLiteral("vmess: \"ps\" 缺失或不是文本"));
    return accepted(QString::fromStdString(ps->get_ref<const std::string &>()));
}

// Characters RFC 3986 leaves out but that cannot move a URI's parts: white space and controls,
// and the "unwise" set. Subscriptions carry them raw in names ("#香港 01"); they are read as
// their percent-encoded form, as a tolerant reader would.
bool isToleratedOutsider(char16_t c)
{
    switch (c) {
    case u'"':
    case u'<':
    case u'>':
    case u'\\':
    case u'^':
    case u'`':
    case u'{':
    case u'|':
    case u'}':
    case 0x7F:
        return true;
    default:
        return c <= 0x20;
    }
}

QString encodeToleratedOutsiders(const QString &line)
{
    const auto outsider = [](QChar c) { return isToleratedOutsider(c.unicode()); };
    if (std::none_of(line.cbegin(), line.cend(), outsider))
        return line;
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    QString out;
    out.reserve(line.size() + 16);
    for (const QChar c : line) {
        if (outsider(c)) {
            out += u'%';
            out += QChar(kHex[c.unicode() >> 4]);
            out += QChar(kHex[c.unicode() & 0xF]);
        } else {
            out += c;
        }
    }
    return out;
}

// The authority as QUrl splits it off: after "://", up to the first "/", "?" or "#".
QStringView authorityOf(QStringView line)
{
    const auto start = line.indexOf(u"://");
    if (start < 0)
        return {};
    QStringView rest = line.mid(start + 3);
    const auto end = std::find_if(
        rest.begin(), rest.end(), [](QChar c) { return c == u'/' || c == u'?' || c == u'#'; });
    return rest.first(end - rest.begin());
}

// An accepted reading of a URI link, its name decoded from the text after the first "#" (QUrl
// splits there too; the raw fragment keeps "+" apart from "%2B").
LinkReading namedReading(QStringView link, QStringView scheme, QString host, int port)
{
    QString name;
    if (const auto hash = link.indexOf(u'#'); hash >= 0) {
        auto decoded = formDecode(link.mid(hash + 1));
        if (!decoded)
            return rejected(scheme.toString() + QStringLiteral(": 名称的百分号转义不是UTF-8"));
        name = std::move(*decoded);
    }
    return accepted(name, std::move(host), port);
}

// A vless:// or ss:// line reads as a URI when QUrl accepts it in strict mode once the tolerated
// outsiders above are percent-encoded. So the line is rejected for what breaks its structure: a
// port that is not digits or exceeds 65535 (past 2^64 too, where QUrl's reading wraps), a
// bracketed IPv6 literal that is malformed or not closed, a host with characters a host name
// cannot hold, and a "%" anywhere that is not followed by two hex digits. A raw space or
// non-ASCII name does not reject it.
LinkReading readUriLink(const QString &line, QStringView scheme)
{
    // Most lines are plain enough to read without QUrl, with the same verdict.
    if (auto plain = PlainUri::read(line))
        return namedReading(line, scheme, std::move(plain->host), plain->port);
    // Strict mode refuses every outsider, so a line it accepts as written needs no encoding
    // (most do; this saves a scan of every line).
    QString encoded = line;
    QUrl url(line, QUrl::StrictMode);
    if (!url.isValid()) {
        encoded = encodeToleratedOutsiders(line);
        if (encoded.size() != line.size())
            url = QUrl(encoded, QUrl::StrictMode);
    }
    if (!url.isValid() || !authorityPortFits(authorityOf(encoded)))
        return rejected(scheme.toString()
            + QStringLiteral(": 链接不是有效的URI（端口、主机、IPv6地址或百分号转义有误）"));
    return namedReading(encoded, scheme, url.host().toLower(), std::max(url.port(), 0));
}

LinkReading readLink(const QString &line)
{
    if (line.startsWith(kVmessPrefix))
        return readVmess(line);
    if (line.startsWith(kVlessPrefix))
        return readUriLink(line, u"vless");
    if (line.startsWith(kSsPrefix))
        return readUriLink(line, u"ss");
    switch (kindOfLowered(line)) {
    case LinkKind::Vmess:
    case LinkKind::Vless:
    case LinkKind::Shadowsocks:
        return rejected(QStringLiteral("链接前缀须为小写"));
    case LinkKind::Unsupported:
        break;
    }
    return rejected(QStringLiteral("不支持的链接类型"));
}

// Stands in for the first 60 characters of an unsupported line: those can hold a password of
// another kind of link, and a link cut short (or of an unknown scheme such as "ssr://") puts
// the secret where a link masker expects the host. So only the scheme and the length show.
QString describeUnsupported(QStringView line)
{
    const auto sep = line.indexOf(u"://");
    const auto isSchemeChar = [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
            || c == u'+' || c == u'-' || c == u'.';
    };
    constexpr qsizetype kMaxScheme = 16;
    const auto scheme = line.first(std::max<qsizetype>(sep, 0));
    const auto count = QString::number(line.size());
    if (sep > 0 && sep <= kMaxScheme && std::all_of(scheme.begin(), scheme.end(), isSchemeChar))
        return scheme.toString() + QStringLiteral("://…（共 ") + count
            + QStringLiteral(" 个字符）");
    return QStringLiteral("（非链接文本，共 ") + count + QStringLiteral(" 个字符）");
}

QString protocolName(LinkKind kind)
{
    switch (kind) {
    case LinkKind::Vless:
        return QStringLiteral("vless");
    case LinkKind::Shadowsocks:
        return QStringLiteral("ss");
    case LinkKind::Vmess:
    case LinkKind::Unsupported:
        break;
    }
    return QStringLiteral("vmess");
}

V2BoardNode makeNode(
    const QString &line, LinkKind kind, const LinkReading &reading, qsizetype acceptedSoFar)
{
    V2BoardNode node;
    node.name = reading.verdict.displayName.trimmed();
    if (node.name.isEmpty())
        node.name = QStringLiteral("节点") + QString::number(acceptedSoFar + 1);
    // Empty for vmess: its node shows no server and port 0 even though the payload holds them.
    node.server = reading.host;
    node.port = reading.port;
    node.protocol = protocolName(kind);
    node.alterId = QStringLiteral("0");
    node.level = QStringLiteral("0");
    node.url = line;
    return node;
}

} // namespace

namespace ShareLinkParser {

ShareLinkVerdict parse(const QString &line)
{
    return readLink(line).verdict;
}

} // namespace ShareLinkParser

namespace SubscriptionParser {

QString decodeBody(const QString &body)
{
    // Characters outside Latin-1 become '?', which makes the Base64 test fail as it should.
    if (const auto bytes = StrictBase64::decode(body.toLatin1())) {
        if (auto text = StrictBase64::utf8(*bytes))
            return std::move(*text);
    }
    return body;
}

namespace {

QList<V2BoardNode> parseDecoded(const QString &text)
{
    QList<QStringView> lines;
    for (const auto piece : QStringView(text).split(u'\n')) {
        const auto line = piece.trimmed();
        if (!line.isEmpty())
            lines.append(line);
    }
    qCDebug(lcSubscription).noquote()
        << QStringLiteral("解析到 ") + QString::number(lines.size()) + QStringLiteral(" 行内容");

    QList<V2BoardNode> nodes;
    nodes.reserve(lines.size());
    for (const auto lineView : lines) {
        const auto kind = kindOfLowered(lineView);
        if (kind == LinkKind::Unsupported) {
            qCDebug(lcSubscription).noquote()
                << QStringLiteral("未知/不支持的行，忽略: ") + describeUnsupported(lineView);
            continue;
        }
        const auto line = lineView.toString();
        const auto reading = readLink(line);
        if (!reading.verdict.accepted) {
            qCDebug(lcSubscription).noquote()
                << QStringLiteral("插件解析失败，跳过该行: ") + reading.verdict.rejection;
            continue;
        }
        nodes.append(makeNode(line, kind, reading, nodes.size()));
    }
    qCDebug(lcSubscription).noquote() << QStringLiteral("总共解析到 ")
            + QString::number(nodes.size()) + QStringLiteral(" 个有效节点");
    return nodes;
}

} // namespace

QList<V2BoardNode> parseText(const QString &body)
{
    return parseDecoded(decodeBody(body));
}

QList<V2BoardNode> parseUtf8(QByteArrayView body)
{
    // Bytes past ASCII are no Base64, as their characters are not.
    if (const auto bytes = StrictBase64::decode(body)) {
        if (auto text = StrictBase64::utf8(*bytes))
            return parseDecoded(*text);
    }
    return parseDecoded(QString::fromUtf8(body));
}

} // namespace SubscriptionParser
