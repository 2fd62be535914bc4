#pragma once

#include "support/proxy_fixture.h"

#include <nlohmann/json.hpp>

#include <QString>

// Xray documents in the shape the client writes (compact, keys in this order), written out by
// hand for the stand-in's tests.
namespace ClientDocuments {

using Json = nlohmann::ordered_json;

inline Json mixedInbound(quint16 port)
{
    Json inbound = Json::parse(R"({"tag":"socks","port":0,"listen":"127.0.0.1","protocol":"mixed",
        "sniffing":{"enabled":true,"destOverride":["http","tls"],"routeOnly":false},
        "settings":{"auth":"noauth","udp":true,"allowTransparent":false}})");
    inbound["port"] = port;
    return inbound;
}

/// The latency test's inbounds: an HTTP proxy and a SOCKS proxy on two ports.
inline Json latencyInbounds(quint16 httpPort, quint16 socksPort)
{
    return Json::array({
        {{"tag", "http"}, {"port", httpPort}, {"listen", "127.0.0.1"}, {"protocol", "http"}},
        {{"tag", "socks"}, {"port", socksPort}, {"listen", "127.0.0.1"}, {"protocol", "socks"},
            {"settings", {{"auth", "noauth"}, {"udp", true}}}},
    });
}

/// The "proxy" outbound for `server`, as the link readers build it from its share link.
inline Json proxyOutbound(const ProxyServer &server)
{
    const auto &options = server.options();
    const bool tls = options.security == ProxyServer::Security::Tls;
    const bool ws = options.network == ProxyServer::Network::Ws;
    Json stream = {{"network", ws ? "ws" : "tcp"}, {"security", tls ? "tls" : "none"}};
    if (tls)
        stream["tlsSettings"]
            = {{"serverName", ProxyFixture::kNodeTlsName}, {"allowInsecure", false}};
    if (ws)
        stream["wsSettings"]
            = {{"path", "/ws"}, {"headers", {{"Host", ProxyFixture::kNodeTlsName}}}};

    Json outbound = {{"tag", "proxy"}};
    switch (options.kind) {
    case ProxyServer::Kind::Vmess:
        outbound["protocol"] = "vmess";
        outbound["settings"] = {{"vnext",
            Json::array({{{"address", "127.0.0.1"}, {"port", server.port()},
                {"users",
                    Json::array({{{"id", server.userId().toStdString()}, {"alterId", 0},
                        {"email", "user@velmora.local"}, {"security", "auto"}}})}}})}};
        break;
    case ProxyServer::Kind::Vless:
        outbound["protocol"] = "vless";
        outbound["settings"] = {{"vnext",
            Json::array({{{"address", "127.0.0.1"}, {"port", server.port()},
                {"users",
                    Json::array({{{"id", server.userId().toStdString()}, {"encryption", "none"},
                        {"flow", ""}}})}}})}};
        break;
    case ProxyServer::Kind::Shadowsocks:
        outbound["protocol"] = "shadowsocks";
        outbound["settings"] = {{"servers",
            Json::array({{{"address", "127.0.0.1"}, {"port", server.port()},
                {"method", options.shadowsocksMethod.toStdString()},
                {"password", server.password().toStdString()}, {"ota", false}, {"level", 1}}})}};
        stream = {{"network", "tcp"}};
        break;
    }
    outbound["streamSettings"] = std::move(stream);
    outbound["mux"] = {{"enabled", false}, {"concurrency", -1}};
    return outbound;
}

/// The connection document for `server` (the Shadowsocks variant with "dns" and the block rules).
inline Json document(const ProxyServer &server, Json inbounds)
{
    const bool shadowsocks = server.options().kind == ProxyServer::Kind::Shadowsocks;
    Json document = {{"log", {{"loglevel", "warning"}}}};
    if (shadowsocks) {
        // Documentation addresses only: nothing here may reach a real resolver.
        document["dns"] = Json::parse(R"({"hosts":{"dns.example.net":"198.51.100.53",
            "placeholder.velmora.invalid":"127.0.0.1"},"servers":[{"address":"192.0.2.53",
            "skipFallback":true,"domains":["domain:api.example.net","domain:probe.example.net"]},
            {"address":"203.0.113.53","skipFallback":true,"domains":["geosite:cn"],
            "expectIPs":["geoip:cn"]},"192.0.2.53","198.51.100.53",
            "https://dns.example.net/dns-query"]})");
    }
    document["inbounds"] = std::move(inbounds);
    Json outbounds
        = Json::array({proxyOutbound(server), {{"tag", "direct"}, {"protocol", "freedom"}}});
    if (shadowsocks)
        outbounds.push_back({{"tag", "block"}, {"protocol", "blackhole"}});
    document["outbounds"] = std::move(outbounds);

    Json rules = Json::array();
    if (shadowsocks)
        rules.push_back(
            {{"type", "field"}, {"port", "443"}, {"network", "udp"}, {"outboundTag", "block"}});
    rules.push_back(
        {{"type", "field"}, {"outboundTag", "direct"}, {"ip", Json::array({"geoip:private"})}});
    if (shadowsocks)
        rules.push_back({{"type", "field"}, {"outboundTag", "direct"},
            {"domain", Json::array({"geosite:private"})}});
    rules.push_back({{"type", "field"}, {"port", "0-65535"}, {"outboundTag", "proxy"}});
    document["routing"] = {{"domainStrategy", "AsIs"}, {"rules", std::move(rules)}};
    return document;
}

/// `document` as the stand-in hands it on: the proxy's VMess user without "alterId", which Xray
/// does not read and v2ray must not see.
inline Json withoutAlterId(Json document)
{
    Json &outbound = document["outbounds"][0];
    if (outbound["protocol"] == "vmess")
        outbound["settings"]["vnext"][0]["users"][0].erase("alterId");
    return document;
}

} // namespace ClientDocuments
