/*
 * Turns an Xray JSON config into one that v2ray can run, or gives a reason why it cannot. Reading
 * checks only that the file holds a JSON object; a separate check then looks for settings that
 * v2ray would ignore or treat differently. Translation runs that check first, removes the VMess
 * alterId keys and replaces each mixed inbound with a socks and an http inbound on loopback. It
 * also returns one route per mixed inbound, with the original address and port and the two new
 * ports. Errors travel as text beside an empty value.
 */
#include "standin_document.h"

#include <QFile>

#include <algorithm>

namespace StandinDocument {

namespace {

const QString kLoopback = QStringLiteral("127.0.0.1");

// Gives an empty string for a value of another type, where the JSON library's own conversion would
// throw.
QString text(const Json &value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// Names an entry for messages: "in" in quotes when it has a tag, otherwise its position counted
// from 0, such as #2 for the third entry.
QString inboundName(const Json &inbound, std::size_t index)
{
    const QString tag
        = inbound.is_object() && inbound.contains("tag") ? text(inbound["tag"]) : QString();
    return tag.isEmpty() ? QStringLiteral("#%1").arg(index) : u'"' + tag + u'"';
}

// A single port as Xray reads it: a number or a decimal text.
std::optional<quint16> singlePort(const Json &value)
{
    // Stays at -1 for null, a boolean, a fraction, a list or an object, so that the range check
    // below refuses them all.
    qint64 port = -1;
    if (value.is_number_integer()) {
        port = value.get<qint64>();
    } else if (value.is_string()) {
        bool ok = false;
        // The whole text must be a number: "1080" passes, while a range such as "1000-2000" fails.
        port = text(value).toLongLong(&ok);
        if (!ok)
            return std::nullopt;
    }
    if (port < 1 || port > 65535)
        return std::nullopt;
    return static_cast<quint16>(port);
}

// Like the other rejection helpers, it returns an empty string when it finds nothing to object to.
// That includes entries of an unexpected shape, which are passed over and not reported.
QString streamRejection(const Json &holder, const QString &where)
{
    if (!holder.is_object() || !holder.contains("streamSettings"))
        return {};
    const Json &stream = holder["streamSettings"];
    if (!stream.is_object())
        return {};
    // v2ray 4.34 accepts both and then connects without REALITY at all.
    if (stream.contains("security") && stream["security"] == "reality")
        return where
            + QStringLiteral(": streamSettings security \"reality\" is not supported by v2ray");
    if (stream.contains("realitySettings"))
        return where + QStringLiteral(": \"realitySettings\" is not supported by v2ray");
    return {};
}

QString flowRejection(const Json &outbound, const QString &where)
{
    // The null default makes a missing protocol compare unequal to "vless", so such an entry ends
    // here without an exception.
    if (!outbound.is_object() || outbound.value("protocol", Json()) != "vless"
        || !outbound.contains("settings") || !outbound["settings"].is_object())
        return {};
    const Json &vnext = outbound["settings"].value("vnext", Json::array());
    if (!vnext.is_array())
        return {};
    for (const Json &server : vnext) {
        if (!server.is_object() || !server.contains("users") || !server["users"].is_array())
            continue;
        for (const Json &user : server["users"]) {
            // v2ray 4.34 ignores "flow"; a vision or XTLS flow would silently run as plain VLESS.
            if (user.is_object() && user.contains("flow") && !text(user["flow"]).isEmpty())
                return where
                    + QStringLiteral(": VLESS flow \"%1\" is not supported by v2ray")
                          .arg(text(user["flow"]));
        }
    }
    return {};
}

QString sniffingRejection(const Json &inbound, const QString &where)
{
    if (!inbound.is_object() || !inbound.contains("sniffing") || !inbound["sniffing"].is_object())
        return {};
    // v2ray always overrides the destination with the sniffed name; Xray's routeOnly does not.
    const Json &sniffing = inbound["sniffing"];
    // Only a literal true is refused; false or a missing key passes.
    if (sniffing.contains("routeOnly") && sniffing["routeOnly"] == true)
        return where + QStringLiteral(": sniffing \"routeOnly\" true is not supported by v2ray");
    return {};
}

QString httpHalfTag(const QString &tag)
{
    return tag + QStringLiteral("-http");
}

// Rules select inbounds by tag, so traffic through the http half would miss a rule that names only
// the original tag. With a route tagged "in", ["in", "api"] becomes ["in", "api", "in-http"].
// Rules without a tag list are left as they are.
void addHttpHalvesToRules(Json &document, const QList<MixedRoute> &routes)
{
    if (!document.contains("routing") || !document["routing"].is_object()
        || !document["routing"].contains("rules") || !document["routing"]["rules"].is_array())
        return;
    for (Json &rule : document["routing"]["rules"]) {
        if (!rule.is_object() || !rule.contains("inboundTag") || !rule["inboundTag"].is_array())
            continue;
        Json &tags = rule["inboundTag"];
        for (const MixedRoute &route : routes) {
            const std::string tag = route.tag.toStdString();
            // An untagged route cannot be named by a rule. The search ends before the append,
            // which matters because growing the array can invalidate its iterators.
            if (!route.tag.isEmpty() && std::find(tags.begin(), tags.end(), tag) != tags.end())
                tags.push_back(httpHalfTag(route.tag).toStdString());
        }
    }
}

// Xray reads no "alterId" (its VMess is AEAD only), so a panel's "aid" lands in the document as
// whatever it was, the text "0" included. v2ray 4.34 refuses a text there and would turn a
// number above 0 into the legacy header; without the key it runs AEAD as Xray does.
void dropVmessAlterIds(Json &document)
{
    const auto dropFrom = [](Json &list) {
        if (!list.is_array())
            return;
        for (Json &account : list) {
            // Erasing a key that is not there does nothing, so accounts without it need no check.
            if (account.is_object())
                account.erase("alterId");
        }
    };
    for (const char *listName : {"inbounds", "outbounds"}) {
        if (!document.contains(listName) || !document[listName].is_array())
            continue;
        for (Json &entry : document[listName]) {
            if (!entry.is_object() || entry.value("protocol", Json()) != "vmess"
                || !entry.contains("settings") || !entry["settings"].is_object())
                continue;
            Json &settings = entry["settings"];
            // Accounts sit in "clients" on the inbound side and under the servers of "vnext" on
            // the outbound side. Both places are looked at for either list.
            if (settings.contains("clients"))
                dropFrom(settings["clients"]);
            if (settings.contains("vnext") && settings["vnext"].is_array()) {
                for (Json &server : settings["vnext"]) {
                    if (server.is_object() && server.contains("users"))
                        dropFrom(server["users"]);
                }
            }
        }
    }
}

} // namespace

Result<Json> read(const QString &path)
{
    // The name is checked before the file is opened, ignoring case, so "A.JSON" is accepted.
    if (!path.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive))
        return {
            std::nullopt, QStringLiteral("unknown config format of %1 (expected .json)").arg(path)};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {std::nullopt, QStringLiteral("cannot read %1: %2").arg(path, file.errorString())};
    const QByteArray bytes = file.readAll();
    // No parser message: it would quote the document, which carries credentials.
    Json document = Json::parse(bytes.cbegin(), bytes.cend(), nullptr, false, true);
    // Exceptions are switched off in the parse call, so a syntax error arrives as a discarded
    // value. The last argument of that call allows comments in the document.
    if (document.is_discarded())
        return {std::nullopt, QStringLiteral("%1 is not valid JSON").arg(path)};
    if (!document.is_object())
        return {std::nullopt, QStringLiteral("%1 does not hold a JSON object").arg(path)};
    return {std::move(document), {}};
}

// Returns the first reason found, inbounds before outbounds, or an empty string. A missing list is
// accepted, but one that is present must be an array; translate relies on that when it loops over
// the inbounds.
QString rejectionReason(const Json &document)
{
    if (!document.is_object())
        return QStringLiteral("the document is not a JSON object");
    for (const char *list : {"inbounds", "outbounds"}) {
        if (!document.contains(list))
            continue;
        if (!document[list].is_array())
            return QStringLiteral("\"%1\" is not a list").arg(QLatin1String(list));
        std::size_t index = 0;
        for (const Json &entry : document[list]) {
            const QString where = QLatin1String(list) + u' ' + inboundName(entry, index++);
            // All three checks run for every entry, whichever list it is in; a check that does not
            // fit the entry gives an empty string.
            for (const QString &reason : {streamRejection(entry, where),
                     flowRejection(entry, where), sniffingRejection(entry, where)}) {
                if (!reason.isEmpty())
                    return reason;
            }
        }
    }
    return {};
}

// Works on its own copy of the document, so a failure halfway leaves the caller without a partly
// changed result. For example, a mixed inbound "in" on port 10808 becomes socks "in" and http
// "in-http" on two allocated ports, and the route keeps 10808 for the router.
Result<Translation> translate(Json document, const PortAllocator &allocate)
{
    if (const QString reason = rejectionReason(document); !reason.isEmpty())
        return {std::nullopt, reason};

    dropVmessAlterIds(document);
    Translation translation;
    // With no inbounds there is nothing to split, so the document goes back with an empty route
    // list.
    if (!document.contains("inbounds")) {
        translation.document = std::move(document);
        return {std::move(translation), {}};
    }

    // The document's own mixed ports are claimed by our router; keep v2ray's ports clear of them.
    QSet<quint16> taken;
    // This needs a pass of its own: a mixed inbound further down the list must have its port
    // reserved before the first allocation. A port that cannot be read is skipped here and refused
    // in the main loop.
    for (const Json &inbound : document["inbounds"]) {
        if (inbound.is_object() && inbound.value("protocol", Json()) == "mixed") {
            if (const auto port = singlePort(inbound.value("port", Json())))
                taken.insert(*port);
        }
    }

    Json inbounds = Json::array();
    std::size_t index = 0;
    for (Json &inbound : document["inbounds"]) {
        // The name is taken before the entry may be moved from, and the index advances for other
        // protocols too, so it matches the position in the document.
        const QString where = QStringLiteral("inbound ") + inboundName(inbound, index++);
        if (!inbound.is_object() || inbound.value("protocol", Json()) != "mixed") {
            inbounds.push_back(std::move(inbound));
            continue;
        }

        MixedRoute route;
        route.tag = inbound.contains("tag") ? text(inbound["tag"]) : QString();
        const auto port = singlePort(inbound.value("port", Json()));
        if (!port)
            return {std::nullopt,
                where + QStringLiteral(": the stand-in serves \"mixed\" on a single port only")};
        route.port = *port;
        // A missing address means all IPv4 interfaces. One that is present but not a string turns
        // into empty text, which setAddress refuses, as it does a host name.
        const QString listen
            = inbound.contains("listen") ? text(inbound["listen"]) : QStringLiteral("0.0.0.0");
        if (!route.listen.setAddress(listen))
            return {std::nullopt,
                where + QStringLiteral(": the stand-in serves \"mixed\" on an IP address only")};

        const auto socksPort = allocate(taken);
        // Reserved before the second request, so that the allocator is told about the first port
        // when it picks the http one.
        if (socksPort)
            taken.insert(*socksPort);
        const auto httpPort = socksPort ? allocate(taken) : std::nullopt;
        if (!socksPort || !httpPort)
            return {std::nullopt, QStringLiteral("no free loopback port for v2ray's inbounds")};
        // Keeps this port out of the choices for the mixed inbounds that follow.
        taken.insert(*httpPort);
        route.socksPort = *socksPort;
        route.httpPort = *httpPort;

        // The socks half keeps every key as written ("udp", "auth", "accounts", sniffing ...).
        Json socks = Json::object();
        // Values are copied, not moved, because the http half below still reads "sniffing" and
        // "settings" from the same inbound.
        for (auto it = inbound.begin(); it != inbound.end(); ++it) {
            if (it.key() == "port")
                socks["port"] = route.socksPort;
            else if (it.key() == "listen")
                socks["listen"] = kLoopback.toStdString();
            else if (it.key() == "protocol")
                socks["protocol"] = "socks";
            else
                socks[it.key()] = it.value();
        }
        // Without an address v2ray would listen on all interfaces, so one is added when the
        // original had none.
        if (!socks.contains("listen"))
            socks["listen"] = kLoopback.toStdString();

        // v2ray drops an inbound whose tag repeats, so the http half gets a tag of its own and
        // every routing rule naming the mixed inbound names both halves (see below).
        Json http = Json::object();
        // An untagged inbound gives an untagged http half; a bare "-http" would repeat as soon as
        // two such inbounds exist.
        if (!route.tag.isEmpty())
            http["tag"] = httpHalfTag(route.tag).toStdString();
        http["port"] = route.httpPort;
        http["listen"] = kLoopback.toStdString();
        http["protocol"] = "http";
        if (inbound.contains("sniffing"))
            http["sniffing"] = inbound["sniffing"];
        // Only keys that the http inbound shares are carried over: {"auth": "password",
        // "accounts": [...], "udp": true} leaves just "accounts". The http half thus asks for the
        // same logins as the socks half.
        Json httpSettings = Json::object();
        if (inbound.contains("settings") && inbound["settings"].is_object()) {
            for (const char *key : {"accounts", "allowTransparent", "userLevel"}) {
                if (inbound["settings"].contains(key))
                    httpSettings[key] = inbound["settings"][key];
            }
        }
        http["settings"] = std::move(httpSettings);

        // Both halves take the place of the original entry, so the order of the inbounds is kept.
        inbounds.push_back(std::move(socks));
        inbounds.push_back(std::move(http));
        translation.routes.append(route);
    }
    // Replaced only after the loop, which walks the old array by reference. The rules are extended
    // last, when the routes of all mixed inbounds are known.
    document["inbounds"] = std::move(inbounds);
    addHttpHalvesToRules(document, translation.routes);
    translation.document = std::move(document);
    return {std::move(translation), {}};
}

} // namespace StandinDocument
