#pragma once

#include <nlohmann/json.hpp>

#include <QHostAddress>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

// What the stand-in does to an Xray document before v2ray 4.34 runs it. v2ray ignores keys it
// does not know, so the translation is the "mixed" inbound, which v2ray lacks, and dropping the
// VMess "alterId", which Xray ignores and v2ray does not; settings that v2ray would accept but
// silently run differently from Xray are refused instead.
namespace StandinDocument {

using Json = nlohmann::ordered_json;

/// One "mixed" inbound of the document, served by our router on `listen`:`port` and handed on to
/// v2ray's socks inbound (first byte 4 or 5) or http inbound (anything else) on loopback.
struct MixedRoute
{
    QString tag;
    QHostAddress listen;
    quint16 port = 0;
    quint16 socksPort = 0;
    quint16 httpPort = 0;
};

struct Translation
{
    Json document; // what v2ray runs
    QList<MixedRoute> routes;
};

template <typename T> struct Result
{
    std::optional<T> value;
    QString error; // set when `value` is empty; safe to print (no secrets from the document)
};

/// Returns a free loopback port that is not in `exclude`, or nothing.
using PortAllocator = std::function<std::optional<quint16>(const QSet<quint16> &exclude)>;

/// Reads a document the way Xray picks its loader: the path must end in ".json", the file must
/// hold one JSON object (comments allowed).
[[nodiscard]] Result<Json> read(const QString &path);

/// Empty when v2ray can run `document` as Xray would; otherwise why the stand-in refuses it.
[[nodiscard]] QString rejectionReason(const Json &document);

/// Checks `document`, drops every VMess "alterId" and replaces every "mixed" inbound by a socks
/// inbound (its tag and keys) and an http inbound (tag + "-http", also added to routing rules that
/// name the tag) on private loopback ports taken from `allocate`; everything else stays as
/// written.
[[nodiscard]] Result<Translation> translate(Json document, const PortAllocator &allocate);

} // namespace StandinDocument
