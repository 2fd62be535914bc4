/*
 * Turns a share link into connection file bytes through the client's own config builder, replacing
 * only the first inbound's port.
 */
#include "client_link_document.h"

#include "services/xray/xray_config_builder.h"

QByteArray clientConnectionFile(const QString &link, quint16 mixedPort)
{
    const XrayConfigBuilder builder{DeploymentSettings{}};
    V2BoardNode node;
    node.url = link;
    auto document = builder._generateXrayConfig(node);
    if (!document)
        return {};
    (*document)["inbounds"][0]["port"] = mixedPort;
    return XrayConfigBuilder::toFileContent(*document);
}
