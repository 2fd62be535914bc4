// Parses the input as JSON and runs every record's fromJson on the document and on each member
// or element; nodes and users that convert must survive toJson -> text -> fromJson unchanged.
// The node cache reader must give, for any input, what the document and fromJson give.
#include "models/node_list_reader.h"
#include "models/v2board_models.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

template <typename Record> void roundTrip(const Record &record)
{
    const auto text = record.toJson().dump();
    const auto parsed = Json::parse(text, nullptr, false);
    if (parsed.is_discarded())
        std::abort();
    const auto back = Record::fromJson(parsed);
    if (!back || !(*back == record))
        std::abort();
}

void convertAll(const Json &value)
{
    if (const auto node = V2BoardNode::fromJson(value))
        roundTrip(*node);
    if (const auto user = V2BoardUser::fromJson(value))
        roundTrip(*user);
    (void)V2BoardPlan::fromJson(value);
    (void)V2BoardOrder::fromJson(value);
    (void)V2BoardNotice::fromJson(value);
    (void)V2BoardPaymentMethod::fromJson(value);
    (void)JsonRules::textForm(value);
    (void)JsonRules::lenientInt(&value);
    (void)JsonRules::lenientNumber(&value);
    (void)JsonRules::flag(&value);
}

std::optional<QList<V2BoardNode>> nodeListThroughDocument(const Json &json)
{
    if (!json.is_array())
        return std::nullopt;
    QList<V2BoardNode> nodes;
    for (const auto &element : json) {
        auto node = V2BoardNode::fromJson(element);
        if (!node)
            return std::nullopt;
        nodes.append(std::move(*node));
    }
    return nodes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto json = Json::parse(data, data + size, nullptr, false);
    const auto streamed = NodeListReader::read(
        QByteArrayView(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)));
    if (streamed != (json.is_discarded() ? std::nullopt : nodeListThroughDocument(json)))
        std::abort();
    if (json.is_discarded())
        return 0;
    convertAll(json);
    // One level down, as the panel's lists and "data" members are read.
    if (json.is_structured()) {
        for (const auto &element : json)
            convertAll(element);
    }
    return 0;
}
