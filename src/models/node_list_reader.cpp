#include "node_list_reader.h"

#include <array>
#include <limits>
#include <string_view>

namespace {

// The members `fromJson` reads, in its order.
enum Field {
    Id,
    Name,
    Server,
    Port,
    Protocol,
    Security,
    Network,
    Host,
    Path,
    Sni,
    Uuid,
    AlterId,
    Level,
    Tag,
    Url,
    FieldCount
};

constexpr std::array<std::string_view, FieldCount> kKeys
    = {"id", "name", "server", "port", "protocol", "security", "network", "host", "path", "sni",
        "uuid", "alter_id", "level", "tag", "url"};

bool isNumberField(Field field)
{
    return field == Id || field == Port;
}

QString V2BoardNode::*textMember(Field field)
{
    switch (field) {
    case Name:
        return &V2BoardNode::name;
    case Server:
        return &V2BoardNode::server;
    case Protocol:
        return &V2BoardNode::protocol;
    case Security:
        return &V2BoardNode::security;
    case Network:
        return &V2BoardNode::network;
    case Host:
        return &V2BoardNode::host;
    case Path:
        return &V2BoardNode::path;
    case Sni:
        return &V2BoardNode::sni;
    case Uuid:
        return &V2BoardNode::uuid;
    case AlterId:
        return &V2BoardNode::alterId;
    case Level:
        return &V2BoardNode::level;
    case Tag:
        return &V2BoardNode::tag;
    case Url:
        return &V2BoardNode::url;
    default:
        return nullptr;
    }
}

// Depth 1 is the array, depth 2 a node; deeper values belong to members nobody reads.
class Reader : public nlohmann::json_sax<Json>
{
public:
    QList<V2BoardNode> nodes;
    bool refused = false; // an element fromJson would not take

    bool null() override
    {
        return scalar([this](Field field) {
            if (isNumberField(field))
                setNumber(field, 0);
            else
                setText(field, QString());
            return true;
        });
    }
    bool boolean(bool) override
    {
        return scalar([](Field) { return false; });
    }
    bool number_integer(number_integer_t value) override
    {
        return scalar([this, value](Field field) {
            if (!isNumberField(field))
                return false;
            setNumber(field, value);
            return true;
        });
    }
    bool number_unsigned(number_unsigned_t value) override
    {
        return scalar([this, value](Field field) {
            if (!isNumberField(field)
                || value > static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max()))
                return false;
            setNumber(field, static_cast<std::int64_t>(value));
            return true;
        });
    }
    bool number_float(number_float_t, const string_t &) override
    {
        return scalar([](Field) { return false; });
    }
    bool string(string_t &text) override
    {
        return scalar([this, &text](Field field) {
            if (isNumberField(field))
                return false;
            setText(field, QString::fromStdString(text));
            return true;
        });
    }
    bool binary(binary_t &) override
    {
        return scalar([](Field) { return false; });
    }

    bool start_object(std::size_t) override
    {
        if (m_depth == 0)
            return refuse(); // a lone object is no list
        if (m_depth == 1) {
            m_node = V2BoardNode();
            m_bad.fill(false);
        } else {
            container();
        }
        ++m_depth;
        return true;
    }
    bool end_object() override
    {
        if (--m_depth == 1) {
            for (const bool bad : m_bad) {
                if (bad)
                    return refuse();
            }
            nodes.append(std::move(m_node));
        }
        return true;
    }
    bool start_array(std::size_t) override
    {
        if (m_depth == 1)
            return refuse(); // an element that is no object
        if (m_depth >= 2)
            container();
        ++m_depth;
        return true;
    }
    bool end_array() override
    {
        --m_depth;
        return true;
    }
    bool key(string_t &text) override
    {
        if (m_depth == 2) {
            m_field = FieldCount;
            for (int f = 0; f < FieldCount; ++f) {
                if (text == kKeys[static_cast<std::size_t>(f)]) {
                    m_field = static_cast<Field>(f);
                    break;
                }
            }
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override
    {
        return false;
    }

private:
    // A value at the node's level: `take` says whether the member being read accepts it.
    template <typename Take> bool scalar(Take take)
    {
        if (m_depth <= 1)
            return refuse(); // the document or an element is no object
        if (m_depth == 2 && m_field != FieldCount) {
            m_bad[m_field] = !take(m_field);
            m_field = FieldCount;
        }
        return true;
    }
    // An object or array as a member's value: no member read takes one.
    void container()
    {
        if (m_depth == 2 && m_field != FieldCount) {
            m_bad[m_field] = true;
            m_field = FieldCount;
        }
    }
    void setNumber(Field field, std::int64_t value)
    {
        (field == Id ? m_node.id : m_node.port) = value;
    }
    void setText(Field field, QString text) { m_node.*textMember(field) = std::move(text); }
    bool refuse()
    {
        refused = true;
        return false;
    }

    int m_depth = 0;
    Field m_field = FieldCount;
    V2BoardNode m_node;
    std::array<bool, FieldCount> m_bad{};
};

} // namespace

namespace NodeListReader {

std::optional<QList<V2BoardNode>> read(QByteArrayView utf8Json)
{
    Reader reader;
    const auto *begin = utf8Json.data();
    if (!Json::sax_parse(begin, begin + utf8Json.size(), &reader) || reader.refused)
        return std::nullopt;
    return std::move(reader.nodes);
}

} // namespace NodeListReader
