#pragma once

#include <QByteArray>
#include <QString>

// Minimal geoip.dat / geosite.dat for v2ray. Debian's v2ray ships none, yet the client's documents
// name "geoip:private", "geosite:private", "geoip:cn" and "geosite:cn". The files are the
// GeoIPList and GeoSiteList protobuf messages of v2ray's router config, written field by field.
namespace StandinGeodata {

/// GeoIPList with "PRIVATE" (loopback, private, link-local, CGNAT, multicast, reserved, ULA)
/// and a one-network placeholder "CN".
[[nodiscard]] QByteArray geoIpList();
/// GeoSiteList with "PRIVATE" (local-only names) and a placeholder "CN".
[[nodiscard]] QByteArray geoSiteList();
/// Writes geoip.dat and geosite.dat into `folder`; false when a file cannot be written.
[[nodiscard]] bool writeFiles(const QString &folder);

} // namespace StandinGeodata
