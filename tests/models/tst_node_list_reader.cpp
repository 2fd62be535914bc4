// The node cache read as it streams by must give what parsing the document and building every
// node with V2BoardNode::fromJson gives: the same nodes, or the same refusal.

#include "models/node_list_reader.h"

#include <QTest>

namespace {

// The document path, as the cache was read before.
std::optional<QList<V2BoardNode>> throughDocument(const QByteArray &text)
{
    // With exceptions turned off, broken text comes back as a discarded value, which is not an
    // array either, so the check below refuses broken JSON and a non-list alike.
    const auto json = Json::parse(text.cbegin(), text.cend(), nullptr, false);
    if (!json.is_array())
        return std::nullopt;
    QList<V2BoardNode> nodes;
    for (const auto &element : json) {
        auto node = V2BoardNode::fromJson(element);
        // One refused element drops the nodes already built: the result is the whole list or
        // nothing.
        if (!node)
            return std::nullopt;
        nodes.append(std::move(*node));
    }
    return nodes;
}

} // namespace

class TestNodeListReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row states its own count, so a row still fails if both ways of reading go wrong
    // together.
    void sameAsTheDocument_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("count"); // -1: refused
        // QByteArray takes the text up to its first zero byte, so a row cannot hold one inside.
        const auto row = [](const char *name, const char *text, int count) {
            QTest::newRow(name) << QByteArray(text) << count;
        };
        row("empty list", "[]", 0);
        row("two nodes",
            R"([{"id":1,"name":"香港 01","server":"a.example","port":443,)"
            R"("protocol":"vless","url":"vless://u@a.example:443#x"},)"
            R"({"id":2,"name":"B","port":8443,"alter_id":"0","tag":"t"}])",
            2);
        row("every member written",
            R"([{"id":7,"name":"n","server":"s","port":1,"protocol":"p",)"
            R"("security":"tls","network":"ws","host":"h","path":"/p",)"
            R"("sni":"sn","uuid":"u","alter_id":"0","level":"1",)"
            R"("tag":"t","url":"vless://x"}])",
            1);
        row("members absent or null", R"([{},{"id":null,"port":null,"name":null}])", 2);
        // The inner "port":"x" belongs to an unknown member; taken for the node's own port it
        // would refuse the list.
        row("unknown members of any shape",
            R"([{"extra":{"a":[1,{"port":"x"}]},"more":[[]],"flag":true,"name":"n"}])", 1);
        // The first "port" alone would be refused, so a wrong value can be judged only once the
        // node ends and no later one can replace it.
        row("repeated member: the last counts", R"([{"port":"x","port":1,"name":2,"name":"n"}])",
            1);
        row("repeated member: a bad last one", R"([{"port":1,"port":"x"}])", -1);
        row("negative port", R"([{"port":-5}])", 1);
        row("int64 max id", R"([{"id":9223372036854775807}])", 1);
        // One past the greatest int64 is still a valid JSON number, but it does not fit the field.
        row("id past int64", R"([{"id":9223372036854775808}])", -1);
        row("whole float port", R"([{"port":443.0}])", -1);
        row("port as text", R"([{"port":"443"}])", -1);
        row("name a number", R"([{"name":1}])", -1);
        row("url a boolean", R"([{"url":true}])", -1);
        row("server an object", R"([{"server":{}}])", -1);
        row("tag an array", R"([{"tag":[]}])", -1);
        row("element not an object", R"([{"id":1},2])", -1);
        row("element an array", R"([[{"id":1}]])", -1);
        row("element null", "[null]", -1);
        row("an object, not a list", R"({"id":1})", -1);
        row("a text", R"("[]")", -1);
        row("broken JSON", R"([{"id":1})", -1);
        row("text after the list", R"([] [])", -1);
        row("empty text", "", -1);
        // 1e999 overflows a double, which the parser treats as an error, so even an unknown member
        // must have its number checked.
        row("number past double", R"([{"x":1e999}])", -1);
        // A plain literal: moc misreads a raw one holding a backslash before a quote.
        row("escapes in texts", "[{\"name\":\"a\\\"b\\\\c\\u00e9\\ud83d\\ude00\"}]", 1);
        // The list as this program writes it, and what differs from that form only slightly.
        row("as written, spaced out",
            " [ { \"id\" : 0 , \"name\" : \"Node 1\" , \"port\" : 443 } ,\r\n\t{ } ] ", 2);
        row("texts past ASCII",
            "[{\"name\":\"香港 01 \xf0\x9f\x87\xad\xf0\x9f\x87\xb0 "
            "ລາວ ไทย\",\"tag\":\"\xc3\xa9\"}]",
            1);
        // The parser skips a UTF-8 byte order mark at the very start, so the streaming reader has
        // to accept it too.
        row("a byte order mark before the list", "\xef\xbb\xbf[{\"id\":1}]", 1);
        // C0 AF spells "/" (2F) in two bytes and E0 80 AF spells it in three; UTF-8 allows only
        // the shortest form.
        row("overlong form", "[{\"name\":\"\xc0\xaf\"}]", -1);
        row("three-byte overlong form", "[{\"name\":\"\xe0\x80\xaf\"}]", -1);
        // ED A0 80 would be U+D800, a surrogate half, and F4 90 80 80 in the next row would be
        // U+110000, one past the last code point.
        row("encoded surrogate", "[{\"name\":\"\xed\xa0\x80\"}]", -1);
        row("past U+10FFFF", "[{\"name\":\"\xf4\x90\x80\x80\"}]", -1);
        // E4 opens a three-byte sequence, but the closing quote stands where the third byte is
        // due.
        row("cut-off sequence at the end of a text", "[{\"name\":\"a\xe4\xb8\"}]", -1);
        row("lone continuation byte", "[{\"name\":\"\x80\"}]", -1);
        row("control character in a text", "[{\"name\":\"a\tb\"}]", -1);
        row("leading zero", "[{\"port\":0443}]", -1);
        row("minus zero", "[{\"port\":-0}]", 1);
        row("minus alone", "[{\"port\":-}]", -1);
        // Eighteen digits fit int64 whatever they are; with nineteen the value decides, and the
        // next row holds the lowest that fits.
        row("eighteen digits", "[{\"id\":999999999999999999}]", 1);
        row("nineteen digits", "[{\"id\":-9223372036854775808}]", 1);
        // 1e2 equals 100, yet the exponent makes it a floating-point number, which the port
        // refuses.
        row("exponent integer", "[{\"port\":1e2}]", -1);
        row("unknown members, text, number and null", "[{\"x\":\"y\",\"z\":-12,\"w\":null}]", 1);
        row("same values in every node",
            "[{\"protocol\":\"vless\",\"level\":\"0\",\"security\":\"\"},"
            "{\"protocol\":\"vless\",\"level\":\"0\",\"security\":\"\"},"
            "{\"protocol\":\"vmess\",\"level\":\"0\",\"security\":\"tls\"}]",
            3);
        row("trailing comma in a node", "[{\"id\":1,}]", -1);
        row("trailing comma in the list", "[{\"id\":1},]", -1);
        row("missing colon", "[{\"id\" 1}]", -1);
        row("text after the list, no space", "[]x", -1);
        row("unclosed text", "[{\"name\":\"abc", -1);
        row("a plain node, then one with an escape",
            "[{\"name\":\"a\"},{\"name\":\"b\\/c\",\"port\":1}]", 2);
        row("nulls and text", "[{\"name\":null,\"id\":null},{\"name\":\"n\"}]", 2);
    }

    void sameAsTheDocument()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, count);
        const auto streamed = NodeListReader::read(text);
        QCOMPARE(streamed.has_value(), count >= 0);
        QCOMPARE(streamed, throughDocument(text));
        if (streamed)
            QCOMPARE(streamed->size(), count);
    }
};

QTEST_GUILESS_MAIN(TestNodeListReader)
#include "tst_node_list_reader.moc"
