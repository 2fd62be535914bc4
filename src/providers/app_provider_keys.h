#pragma once

// The preference keys the state object's files share; not for other code.

#include <QString>

namespace AppProviderKeys {

inline const QString vpnConnected = QStringLiteral("vpn_connected");
inline const QString themeMode = QStringLiteral("theme_mode");
inline const QString darkMode = QStringLiteral("dark_mode");
inline const QString language = QStringLiteral("language");
inline const QString autoConnect = QStringLiteral("auto_connect");
inline const QString cacheUser = QStringLiteral("cache_user_json");
inline const QString cacheNodes = QStringLiteral("cache_nodes_json");
inline const QString cacheTimestamp = QStringLiteral("cache_timestamp");
// When each part was last written; "cache_timestamp" is the later of the two.
inline const QString cacheUserTimestamp = QStringLiteral("cache_user_timestamp");
inline const QString cacheNodesTimestamp = QStringLiteral("cache_nodes_timestamp");
inline const QString lastNode = QStringLiteral("last_node_url");
inline const QString authToken = QStringLiteral("auth_token");
inline const QString authData = QStringLiteral("auth_data");

} // namespace AppProviderKeys
