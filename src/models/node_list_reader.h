#pragma once

#include "models/v2board_models.h"

#include <QByteArrayView>
#include <QList>

#include <optional>

/// Reads a node list written as a JSON array of serialized nodes (the node cache) straight into
/// nodes, as the JSON streams by, with the verdict of parsing the document and building each
/// node with `V2BoardNode::fromJson`: nullopt for text that is no JSON array or holds an element
/// `fromJson` refuses; a member given twice counts by its last value. A cached list of 40,000
/// nodes is 13 MB, and holding it as a document first took most of the time and memory.
namespace NodeListReader {

[[nodiscard]] std::optional<QList<V2BoardNode>> read(QByteArrayView utf8Json);

} // namespace NodeListReader
