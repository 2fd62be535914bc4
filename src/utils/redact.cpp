/*
 * Turns JSON, response bodies, addresses and share links into text for debug lines, with the parts
 * treated as secret replaced by kMask. body() parses its bytes and hands whatever is JSON to
 * json(), which walks the tree through writeMasked() into a single string. url() and shareLink()
 * take links apart with QUrl instead, and fall back to the mask when that gives no usable host.
 */
#include "redact.h"

#include <nlohmann/json.hpp>

#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <array>
#include <string_view>

namespace Redact {
namespace {

// Names are compared whole and case-sensitively, so each spelling a panel uses needs its own
// entry, and the array size grows with it.
constexpr std::array<std::string_view, 9> kSecretKeys{"token", "auth_data", "uuid", "password",
    "subscribe_url", "email_code", "secret", "authorization", "url"};

bool isSecretKey(const std::string &key)
{
    for (const auto secret : kSecretKeys) {
        if (key == secret)
            return true;
    }
    return false;
}

// Panel answers nest a few levels; anything deeper is cut here rather than walked, so a hostile
// answer cannot run the stack out.
constexpr int kMaxDepth = 32;

// The replace handler matters: by default dump() throws on a string that is not valid UTF-8, and a
// debug line must not fail on a bad answer.
std::string scalarText(const nlohmann::json &value)
{
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Writes `value` as compact JSON (the form of dump()) with secret values masked; no copy.
void writeMasked(const nlohmann::json &value, int depth, std::string &out)
{
    if (value.is_object()) {
        // The root has depth 0, so 32 nested containers are written out and the 33rd becomes the
        // ellipsis. Scalars are not limited, as they do not recurse.
        if (depth >= kMaxDepth) {
            out += "\"…\"";
            return;
        }
        out += '{';
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first)
                out += ',';
            first = false;
            out += scalarText(nlohmann::json(it.key()));
            out += ':';
            // The whole value goes, even an object or array: {"token":{"a":1}} becomes
            // {"token":"***"}. A null stays visible, which tells an absent secret from a present
            // one.
            if (isSecretKey(it.key()) && !it.value().is_null())
                out += scalarText(nlohmann::json(kMask));
            else
                writeMasked(it.value(), depth + 1, out);
        }
        out += '}';
    } else if (value.is_array()) {
        if (depth >= kMaxDepth) {
            out += "\"…\"";
            return;
        }
        out += '[';
        bool first = true;
        for (const auto &element : value) {
            if (!first)
                out += ',';
            first = false;
            writeMasked(element, depth + 1, out);
        }
        out += ']';
    } else {
        out += scalarText(value);
    }
}

// Route words panels put in front of a token; any other path segment may be the token itself.
bool isRouteWord(const QString &segment)
{
    static const QStringList kWords{QStringLiteral("api"), QStringLiteral("client"),
        QStringLiteral("subscribe"), QStringLiteral("sub"), QStringLiteral("s"),
        QStringLiteral("link"), QStringLiteral("user"), QStringLiteral("clash")};
    // Empty segments must pass, or the leading slash would gain a mask: "/s/abc" splits into "",
    // "s" and "abc".
    if (segment.isEmpty() || kWords.contains(segment, Qt::CaseInsensitive))
        return true;
    // An API version: "v1", "v2" ...
    return segment.size() >= 2 && segment.size() <= 3 && segment.startsWith(u'v')
        && std::all_of(segment.begin() + 1, segment.end(), [](QChar c) { return c.isDigit(); });
}

} // namespace

QString json(const nlohmann::json &value)
{
    std::string out;
    writeMasked(value, 0, out);
    return QString::fromStdString(out);
}

QString body(QByteArrayView bytes)
{
    // With exceptions turned off, text that is not JSON comes back as a discarded value instead of
    // throwing.
    auto parsed = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!parsed.is_discarded())
        return json(parsed);
    constexpr qsizetype kPrefix = 120;
    // The limit counts bytes, so a multi-byte character cut at the end decodes to a replacement
    // character.
    const auto text = QString::fromUtf8(bytes.first(std::min(kPrefix, bytes.size())));
    return bytes.size() > kPrefix ? text + QStringLiteral("…") : text;
}

QString url(const QString &address)
{
    QUrl parsed(address);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return QString::fromLatin1(kMask);
    if (!parsed.userInfo().isEmpty())
        parsed.setUserInfo(QString::fromLatin1(kMask));
    // A subscription address may carry its token in the path ("/s/TOKEN").
    auto segments = parsed.path(QUrl::FullyEncoded).split(u'/');
    for (auto &segment : segments) {
        if (!isRouteWord(segment))
            segment = QString::fromLatin1(kMask);
    }
    parsed.setPath(segments.join(u'/'), QUrl::TolerantMode);
    if (parsed.hasFragment())
        parsed.setFragment(QString::fromLatin1(kMask));
    if (parsed.hasQuery()) {
        QUrlQuery query(parsed);
        // A list of pairs rather than a map, so repeated names keep their order and number.
        auto items = query.queryItems();
        for (auto &item : items)
            item.second = QString::fromLatin1(kMask);
        query.setQueryItems(items);
        parsed.setQuery(query);
    }
    return parsed.toString(QUrl::DecodeReserved);
}

QString shareLink(const QString &link)
{
    const auto trimmed = link.trimmed();
    const auto sep = trimmed.indexOf(QStringLiteral("://"));
    if (sep < 0)
        return QString::fromLatin1(kMask);
    const auto scheme = trimmed.left(sep);
    // The common vmess form packs the whole configuration into one Base64 text, leaving no
    // separate host to show.
    if (scheme.compare(QStringLiteral("vmess"), Qt::CaseInsensitive) == 0)
        return scheme + QStringLiteral("://") + QString::fromLatin1(kMask);
    const QUrl parsed(trimmed);
    // Without user-info the "host" of an odd link may be the secret itself.
    if (!parsed.isValid() || parsed.host().isEmpty() || parsed.userInfo().isEmpty())
        return scheme + QStringLiteral("://") + QString::fromLatin1(kMask);
    QString out
        = scheme + QStringLiteral("://") + QString::fromLatin1(kMask) + u'@' + parsed.host();
    // port() is -1 when the link gives none.
    if (parsed.port() >= 0)
        out += u':' + QString::number(parsed.port());
    if (parsed.hasFragment())
        out += u'#' + parsed.fragment(QUrl::FullyDecoded);
    return out;
}

} // namespace Redact
