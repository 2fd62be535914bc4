#include "redact.h"

#include <nlohmann/json.hpp>

#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <array>
#include <string_view>

namespace Redact {
namespace {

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

void mask(nlohmann::json &value)
{
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (isSecretKey(it.key()) && !it.value().is_null())
                it.value() = kMask;
            else
                mask(it.value());
        }
    } else if (value.is_array()) {
        for (auto &element : value)
            mask(element);
    }
}

} // namespace

QString json(const nlohmann::json &value)
{
    auto copy = value;
    mask(copy);
    return QString::fromStdString(
        copy.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

QString body(QByteArrayView bytes)
{
    auto parsed = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!parsed.is_discarded())
        return json(parsed);
    constexpr qsizetype kPrefix = 120;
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
    if (parsed.hasQuery()) {
        QUrlQuery query(parsed);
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
    if (scheme.compare(QStringLiteral("vmess"), Qt::CaseInsensitive) == 0)
        return scheme + QStringLiteral("://") + QString::fromLatin1(kMask);
    const QUrl parsed(trimmed);
    // Without user-info the "host" of an odd link may be the secret itself.
    if (!parsed.isValid() || parsed.host().isEmpty() || parsed.userInfo().isEmpty())
        return scheme + QStringLiteral("://") + QString::fromLatin1(kMask);
    QString out
        = scheme + QStringLiteral("://") + QString::fromLatin1(kMask) + u'@' + parsed.host();
    if (parsed.port() >= 0)
        out += u':' + QString::number(parsed.port());
    if (parsed.hasFragment())
        out += u'#' + parsed.fragment(QUrl::FullyDecoded);
    return out;
}

} // namespace Redact
