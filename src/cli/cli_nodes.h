#pragma once

#include "models/v2board_models.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

class CliApp;

// How the command line names, shows and finds nodes.
namespace CliNodes {

/// "server:port", or "-": the panel client fills them for some link kinds only (not vmess).
[[nodiscard]] QString endpoint(const V2BoardNode &node);
/// The localized name for the terminal: one line, control characters made visible.
[[nodiscard]] QString name(const CliApp &cli, const V2BoardNode &node);
/// The node in a JSON document. `index` in the node list when the caller knows it (0-based);
/// looked up otherwise.
[[nodiscard]] OrderedJson summary(
    const CliApp &cli, const V2BoardNode &node, std::optional<qsizetype> index = std::nullopt);
/// "-" for never measured, the timeout text for unreachable, else milliseconds.
[[nodiscard]] QString latencyText(const CliApp &cli, std::optional<int> ms);
/// The node that `choice` names (1-based index, exact name, or one name that matches without
/// regard to case); nullopt after reporting a usage error.
[[nodiscard]] std::optional<V2BoardNode> resolve(CliApp &cli, const QString &choice);

} // namespace CliNodes

/// The last measured latencies, kept beside the preferences by a hash of the share link (which
/// carries the node's credentials), in a file only its owner may read.
class LatencyStore
{
public:
    explicit LatencyStore(const QString &preferencesPath);

    /// The stored measurements, read once per listing.
    [[nodiscard]] Json read() const;
    [[nodiscard]] static std::optional<int> find(const Json &latencies, const V2BoardNode &node);
    void store(const QList<std::pair<V2BoardNode, int>> &measured) const;

private:
    QString m_path;
};
