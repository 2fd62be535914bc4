#pragma once

#include "config/deployment_settings.h"
#include "models/v2board_models.h"

#include <QByteArray>
#include <QString>

#include <optional>

/// Turns a node's share link into the Xray configuration document the core is started with.
/// Every reader answers nothing (and prints one line to lcXray) when the link cannot be read;
/// no line ever carries the link's user id, password or user-info.
class XrayConfigBuilder
{
public:
    /// The local inbound every connection document opens; the system proxy points at it.
    static constexpr int kInboundPort = 10808;
    /// The fixed e-mail of the VMess user map, the same for every node.
    static constexpr auto kVmessEmail = "user@velmora.local";

    /// The resolvers and domains of the Shadowsocks "dns" block come from `settings`.
    explicit XrayConfigBuilder(DeploymentSettings settings);

    /// Picks the reader by the case-sensitive prefix of the node's trimmed share link.
    [[nodiscard]] std::optional<OrderedJson> _generateXrayConfig(const V2BoardNode &node) const;
    [[nodiscard]] std::optional<OrderedJson> _parseVlessConfig(const QString &link) const;
    [[nodiscard]] std::optional<OrderedJson> _parseVmessConfig(const QString &link) const;
    [[nodiscard]] std::optional<OrderedJson> _parseShadowsocksConfig(const QString &link) const;
    /// Why the last call above gave no document (the line it logged); empty after a document.
    [[nodiscard]] QString lastError() const { return m_lastError; }

    /// Removes, at every depth, null entries and maps left empty; lists keep their elements.
    static void _cleanConfig(OrderedJson &document);
    /// The latency-test document: `document` with its inbounds replaced by the two test inbounds.
    [[nodiscard]] static OrderedJson _withTestInbounds(
        OrderedJson document, int httpPort, int socksPort);
    /// The file content: compact JSON, UTF-8, non-ASCII text written as it is.
    [[nodiscard]] static QByteArray toFileContent(const OrderedJson &document);

private:
    [[nodiscard]] OrderedJson dnsBlock() const;

    DeploymentSettings m_settings;
    mutable QString m_lastError;
};
