/*
 * Reads a JSON array of nodes in two attempts. `PlainReader` scans the bytes directly and gives up
 * on anything unusual; `Reader` then takes the same text from its first byte through nlohmann's
 * SAX events and decides whether it is valid. Both share the `Field` numbering, the key table and
 * the member pointers, so a node member is described once for the two of them. The rules for types
 * and nulls must stay equal to those of `V2BoardNode::fromJson`, or the same text would be judged
 * differently depending on how it is read.
 */
#include "node_list_reader.h"

#include <array>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

namespace {

// The members `fromJson` reads, in its order.
enum Field {
    // These values index `kKeys`, `m_bad`, `seen` and `m_last`, so they must run from 0 without
    // gaps.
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
    // Besides giving the array sizes, this stands for "no member being read" and "unknown key".
    FieldCount
};

// The order must be that of `Field`. A name too few would still compile and leave an empty entry
// at the end, which the key "" would then match.
constexpr std::array<std::string_view, FieldCount> kKeys
    = {"id", "name", "server", "port", "protocol", "security", "network", "host", "path", "sni",
        "uuid", "alter_id", "level", "tag", "url"};

bool isNumberField(Field field)
{
    return field == Id || field == Port;
}

// Gives a pointer to the member, to be applied to a node. Callers must rule out number fields and
// `FieldCount` first, because those yield null and applying a null member pointer is undefined.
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
    // Filled as nodes close, so after a failed parse it may hold the nodes before the fault;
    // `read` drops it then.
    QList<V2BoardNode> nodes;
    bool refused = false; // an element fromJson would not take

    bool null() override
    {
        // Null is accepted for both sorts of member and stands for 0 or an empty text, as in
        // `strictInt` and `strictText`.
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
        // No member takes a boolean, yet the value still goes through `scalar`, which lets it pass
        // under a key nobody reads.
        return scalar([](Field) { return false; });
    }
    bool number_integer(number_integer_t value) override
    {
        // nlohmann reports negative integers here and the others through `number_unsigned`: -1
        // arrives here, 443 there.
        return scalar([this, value](Field field) {
            if (!isNumberField(field))
                return false;
            setNumber(field, value);
            return true;
        });
    }
    bool number_unsigned(number_unsigned_t value) override
    {
        // The range check comes before the cast: 9223372036854775807 is taken, and one more marks
        // the member as bad.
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
        // A new node begins. The marks must be cleared along with it, or a bad member of one node
        // would count against the next.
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
        // Back at depth 1 a node is complete. Its marks are judged only now because a later
        // duplicate can change them: `{"id":"x","id":5}` is accepted with id 5, while
        // `{"id":5,"id":"x"}` is refused.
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
        // Called before the depth goes up, so that `container` still sees depth 2 for a value of
        // the node's own member. At depth 0 this is the list itself.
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
        // Keys deeper down are ignored, so the `id` in `{"extra":{"id":"x"}}` does not touch the
        // node's id.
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
        // Ends the parse with a false result instead of an exception.
        return false;
    }

private:
    // A value at the node's level: `take` says whether the member being read accepts it.
    template <typename Take> bool scalar(Take take)
    {
        if (m_depth <= 1)
            return refuse(); // the document or an element is no object
        if (m_depth == 2 && m_field != FieldCount) {
            // Assigned, not combined with the earlier mark, so the last value of a repeated member
            // decides.
            m_bad[m_field] = !take(m_field);
            m_field = FieldCount;
        }
        return true;
    }
    // An object or array as a member's value: no member read takes one.
    void container()
    {
        if (m_depth == 2 && m_field != FieldCount) {
            // The parse goes on after this, since a later value for the same key may still clear
            // the mark.
            m_bad[m_field] = true;
            m_field = FieldCount;
        }
    }
    // Anything but `Id` ends up in the port, so the callers check `isNumberField` first.
    void setNumber(Field field, std::int64_t value)
    {
        (field == Id ? m_node.id : m_node.port) = value;
    }
    void setText(Field field, QString text) { m_node.*textMember(field) = std::move(text); }
    bool refuse()
    {
        refused = true;
        // A false result from a handler makes nlohmann stop at this event.
        return false;
    }

    int m_depth = 0;
    Field m_field = FieldCount;
    V2BoardNode m_node;
    // One mark per member of the current node, true while its latest value is of a type or range
    // it does not take.
    std::array<bool, FieldCount> m_bad{};
};

// The list as this program writes it (compact, members of known types, each at most once)
// read with a scanner of its own, several times faster than the general one. Whatever it is
// not sure of (an escape it does not decode, a number that is no plain integer, a member given
// twice, a value of another type, any syntax error) it leaves to the general reader, which
// gives the verdict.
class PlainReader
{
public:
    // Keeps pointers into the text without copying it, so the bytes must outlive the reader.
    explicit PlainReader(QByteArrayView text)
        : m_at(text.data())
        , m_end(text.data() + text.size())
    { }

    std::optional<QList<V2BoardNode>> read()
    {
        QList<V2BoardNode> nodes;
        skipSpace();
        if (!take('['))
            return std::nullopt;
        skipSpace();
        if (!take(']')) {
            // After a comma another node must follow: for `[{},]` `readNode` finds `]` instead of
            // `{` and the scan gives up.
            do {
                skipSpace();
                if (!readNode(nodes))
                    return std::nullopt;
                skipSpace();
            } while (take(','));
            if (!take(']'))
                return std::nullopt;
        }
        skipSpace();
        // Anything but white space after the closing bracket ends the attempt.
        if (m_at != m_end)
            return std::nullopt;
        return nodes;
    }

private:
    bool readNode(QList<V2BoardNode> &nodes)
    {
        if (!take('{'))
            return false;
        V2BoardNode node;
        std::array<bool, FieldCount> seen{};
        skipSpace();
        if (!take('}')) {
            do {
                skipSpace();
                const char *keyBegin = nullptr;
                const char *keyEnd = nullptr;
                if (!plainString(keyBegin, keyEnd))
                    return false;
                // The raw bytes can be compared directly because `plainString` refuses keys with
                // escapes.
                const Field field = fieldOf(std::string_view(keyBegin, keyEnd - keyBegin));
                skipSpace();
                if (!take(':'))
                    return false;
                skipSpace();
                if (field == FieldCount) {
                    // A member nobody reads: a text or a number is passed over, anything else
                    // is left to the general reader.
                    if (!skipScalar())
                        return false;
                } else {
                    // A second value would have to replace the first, even with a null, which
                    // `readMember` does not do.
                    if (seen[field])
                        return false;
                    seen[field] = true;
                    if (!readMember(node, field))
                        return false;
                }
                skipSpace();
            } while (take(','));
            if (!take('}'))
                return false;
        }
        nodes.append(std::move(node));
        return true;
    }

    bool readMember(V2BoardNode &node, Field field)
    {
        // Null writes nothing. As duplicates are turned away before this, the member still has the
        // value a new node starts with.
        if (m_at != m_end && *m_at == 'n')
            return takeNull();
        if (isNumberField(field)) {
            std::int64_t value = 0;
            if (!integer(value))
                return false;
            (field == Id ? node.id : node.port) = value;
            return true;
        }
        const char *begin = nullptr;
        const char *end = nullptr;
        if (!plainString(begin, end))
            return false;
        // `textMember` is not null here, since number fields were handled above and the caller
        // excludes `FieldCount`.
        node.*textMember(field) = shared(field, begin, end);
        return true;
    }

    // Values repeat from node to node ("vless", "0", ""): one shared text each.
    QString shared(Field field, const char *begin, const char *end)
    {
        const std::string_view bytes(begin, end - begin);
        auto &last = m_last[field];
        // Only the latest value of each member is kept: "a", "a", "b", "a" on successive nodes
        // converts three times and reuses once.
        if (last.has_value() && last->first == bytes)
            return last->second;
        QString text = QString::fromUtf8(begin, end - begin);
        // The key is a view into the input, not a copy. The returned text shares its data with the
        // stored one through Qt's implicit sharing.
        last.emplace(bytes, text);
        return text;
    }

    // A text without escapes (the quotes excluded) that is valid UTF-8 with no control
    // characters, as the general reader requires.
    bool plainString(const char *&begin, const char *&end)
    {
        if (!take('"'))
            return false;
        begin = m_at;
        while (m_at != m_end) {
            const auto c = static_cast<unsigned char>(*m_at);
            if (c == '"') {
                // `end` points at the closing quote and `m_at` moves past it. `end` is set on
                // success alone.
                end = m_at++;
                return true;
            }
            if (c == '\\' || c < 0x20)
                return false;
            if (c < 0x80) {
                ++m_at;
                continue;
            }
            if (!utf8Sequence())
                return false;
        }
        return false;
    }

    // One multi-byte character as RFC 3629 allows it: no overlong forms, no surrogates,
    // nothing past U+10FFFF.
    bool utf8Sequence()
    {
        // `low` and `high` bound the next byte, and special leads narrow them for the second byte
        // only. For E7 BD 91 (网) two more bytes are due, both within 80 to BF, and `m_at` moves on
        // by 3. E0 80 80 fails because E0 needs at least A0.
        const auto lead = static_cast<unsigned char>(*m_at);
        int more = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            more = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            more = 3;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        // The lead byte counts among those left, so `more` bytes after it need at least `more +
        // 1`. This keeps the loop below inside the text.
        if (m_end - m_at <= more)
            return false;
        for (int i = 1; i <= more; ++i) {
            const auto c = static_cast<unsigned char>(m_at[i]);
            if (c < low || c > high)
                return false;
            low = 0x80;
            high = 0xBF;
        }
        m_at += more + 1;
        return true;
    }

    // An integer of at most 18 digits without a leading zero, which int64 always holds.
    bool integer(std::int64_t &value)
    {
        const bool negative = take('-');
        const char *digits = m_at;
        while (m_at != m_end && *m_at >= '0' && *m_at <= '9')
            ++m_at;
        const auto count = m_at - digits;
        // Refuses a lone `-`, `007` and 19 digits or more. The count is tested first, so `*digits`
        // is not read when there is no digit.
        if (count == 0 || count > 18 || (*digits == '0' && count > 1))
            return false;
        // Without this, `1.5` would stop at the point with the value 1.
        if (m_at != m_end && (*m_at == '.' || *m_at == 'e' || *m_at == 'E'))
            return false;
        std::int64_t magnitude = 0;
        for (const char *digit = digits; digit != m_at; ++digit)
            magnitude = magnitude * 10 + (*digit - '0');
        value = negative ? -magnitude : magnitude;
        return true;
    }

    bool skipScalar()
    {
        if (m_at == m_end)
            return false;
        if (*m_at == '"') {
            const char *begin = nullptr;
            const char *end = nullptr;
            return plainString(begin, end);
        }
        if (*m_at == 'n')
            return takeNull();
        // `true`, `{` and `[` also come this far and fail, as they have no digits.
        std::int64_t ignored = 0;
        return integer(ignored);
    }

    bool takeNull()
    {
        // The length is checked first, so the view does not reach past the end.
        if (m_end - m_at < 4 || std::string_view(m_at, 4) != "null")
            return false;
        m_at += 4;
        return true;
    }

    static Field fieldOf(std::string_view key)
    {
        for (int f = 0; f < FieldCount; ++f) {
            if (key == kKeys[static_cast<std::size_t>(f)])
                return static_cast<Field>(f);
        }
        return FieldCount;
    }

    void skipSpace()
    {
        // These four are the white space JSON allows; a wider test would accept text the general
        // reader refuses.
        while (m_at != m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t'))
            ++m_at;
    }

    bool take(char c)
    {
        // Moves on only when the character matches, so callers can use it both to test and to
        // consume.
        if (m_at == m_end || *m_at != c)
            return false;
        ++m_at;
        return true;
    }

    const char *m_at;
    const char *m_end;
    std::array<std::optional<std::pair<std::string_view, QString>>, FieldCount> m_last;
};

} // namespace

namespace NodeListReader {

std::optional<QList<V2BoardNode>> read(QByteArrayView utf8Json)
{
    // An empty result here is no verdict on the text, just the signal to start over with the
    // general reader.
    if (auto nodes = PlainReader(utf8Json).read())
        return nodes;
    Reader reader;
    const auto *begin = utf8Json.data();
    if (!Json::sax_parse(begin, begin + utf8Json.size(), &reader) || reader.refused)
        return std::nullopt;
    // The explicit move is needed because a member of a local object is not moved on return by
    // itself.
    return std::move(reader.nodes);
}

} // namespace NodeListReader
