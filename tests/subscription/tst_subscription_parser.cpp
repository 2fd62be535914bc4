/*
 * Checks ShareLinkParser and SubscriptionParser against tables of links and whole subscription
 * bodies. Data functions build rows, and the slot of the same name without "_data" runs once for
 * each row. The tests go from the inside out: one link, then the decoding of a body, then whole
 * bodies read as text and as UTF-8 bytes. Names are checked at two levels, since a single link
 * reports its name untrimmed while a parsed body trims it and numbers nameless nodes. The last
 * test swaps in a global message handler to inspect the debug output, so it must put the handler
 * and the logging rules back before it asserts.
 */
#include "services/subscription_parser.h"

#include <QFile>
#include <QLoggingCategory>
#include <QTest>

using namespace Qt::StringLiterals;

// Lets a list of nodes travel as a test data column; fixtureInEveryEncoding uses it for its
// expected nodes.
Q_DECLARE_METATYPE(QList<V2BoardNode>)

char *toString(const V2BoardNode &node)
{
    // QTest finds this overload when a comparison of nodes fails and releases the text with
    // delete[], so it has to come from qstrdup.
    return qstrdup(node.toJson().dump().c_str());
}

namespace {

// Every credential in the links below contains this marker, so a debug line or rejection text
// that leaks one is caught.
constexpr auto kSecret = "s3cr3t";

// The Base64 spellings in which a vmess payload is accepted: standard with padding, standard
// without it, and URL-safe without it.
enum class Alphabet { Standard, StandardUnpadded, UrlSafeUnpadded };

// Builds a vmess link from raw JSON bytes. The payload is not checked, so rows can also pass
// broken JSON or bytes that are not UTF-8.
QString vmessLink(const QByteArray &payload, Alphabet alphabet = Alphabet::Standard)
{
    QByteArray::Base64Options options = QByteArray::Base64Encoding;
    if (alphabet == Alphabet::StandardUnpadded)
        options |= QByteArray::OmitTrailingEquals;
    if (alphabet == Alphabet::UrlSafeUnpadded)
        options = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
    const auto encoded = payload.toBase64(options);
    // Without one of these two characters the text would be the same in both alphabets, and the
    // URL-safe row would pass without testing anything of its own.
    if (alphabet == Alphabet::UrlSafeUnpadded && !encoded.contains('-') && !encoded.contains('_'))
        qFatal("the URL-safe row needs a payload whose encoding uses '-' or '_'");
    // A payload whose length is a multiple of three has no padding to leave out: 24 bytes always
    // give 32 characters, while 23 bytes give 31 once the equals sign is dropped.
    if (alphabet != Alphabet::Standard && encoded.size() % 4 == 0)
        qFatal("the unpadded rows need a payload whose encoding is not a multiple of four");
    return u"vmess://"_s + QString::fromLatin1(encoded);
}

// One line per node, so a failing row shows every field that differs.
QStringList summaries(const QList<V2BoardNode> &nodes)
{
    QStringList out;
    for (const auto &n : nodes)
        out << u"%1|%2|%3|%4"_s.arg(n.protocol, n.name, n.server).arg(n.port);
    return out;
}

// Builds an expected node. The texts "0" for alterId and level are what the parser is expected to
// set for every protocol, and url is the trimmed source line.
V2BoardNode subscriptionNode(const QString &protocol, const QString &name, const QString &server,
    int port, const QString &url)
{
    V2BoardNode node;
    node.name = name;
    node.server = server;
    node.port = port;
    node.protocol = protocol;
    node.alterId = u"0"_s;
    node.level = u"0"_s;
    node.url = url;
    return node;
}

// Stops the whole program when the file cannot be opened, because no meaningful row could be built
// from an empty text.
QString fixture(const QString &name)
{
    QFile file(QFINDTESTDATA(u"../data/subscription/"_s + name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(file.fileName()));
    return QString::fromUtf8(file.readAll());
}

// Filled by captureSubscriptionLines. It is global because a Qt message handler is a plain
// function and cannot carry state.
QStringList g_captured;

// Keeps the lines of the parser's own category and drops the rest, so that messages from Qt or
// other code cannot upset the expected line count.
void captureSubscriptionLines(QtMsgType, const QMessageLogContext &context, const QString &text)
{
    if (qstrcmp(context.category, "velmora.subscription") == 0)
        g_captured << text;
}

} // namespace

class TestSubscriptionParser : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void shareLink_data();
    void shareLink();
    void decodeBody_data();
    void decodeBody();
    void fixtureInEveryEncoding_data();
    void fixtureInEveryEncoding();
    void parseText_data();
    void parseText();
    void debugLinesCarryNoCredentials();
};

void TestSubscriptionParser::initTestCase()
{
    // Quiet by default; the debug-line test turns the category on for itself.
    QLoggingCategory::setFilterRules(u"velmora.subscription.debug=false"_s);
}

void TestSubscriptionParser::shareLink_data()
{
    // A rejected row expects an empty name, as shareLink compares the name whatever the verdict
    // is.
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("name");

    const QByteArray full = R"({"v":"2","ps":"香港 01","add":"a.example","port":"443",)"
                            R"("id":"s3cr3t-id","aid":"0","net":"ws","type":"none",)"
                            R"("host":"a.example","path":"/ray","tls":"tls","alpn":"h2",)"
                            R"("fp":"chrome"})";
    QTest::newRow("vmess") << vmessLink(full) << true << u"香港 01"_s;
    // This payload is 23 bytes long, so its encoding is 31 characters without the one equals sign.
    QTest::newRow("vmess without padding")
        << vmessLink(R"({"net":"tcp","ps":"HK"})", Alphabet::StandardUnpadded) << true << u"HK"_s;
    // The name is chosen for its bits: the last "~" (7E) and the last ">" (3E) each end a group of
    // three bytes, and their low six bits are 62, written "+" in the standard alphabet and "-" in
    // the URL-safe one.
    QTest::newRow("vmess URL-safe alphabet") << vmessLink(R"({"net":"tcp","ps":"~~>>>"})",
        Alphabet::UrlSafeUnpadded) << true << u"~~>>>"_s;
    // Trimming is left to parseText, whose own rows expect "  JP  " to become "JP".
    QTest::newRow("vmess ps kept untrimmed")
        << vmessLink(R"({"net":"tcp","ps":" HK "})") << true << u" HK "_s;
    // An empty ps is accepted while a missing one is rejected further down; parseText later gives
    // the empty one a number.
    QTest::newRow("vmess empty ps") << vmessLink(R"({"net":"tcp","ps":""})") << true << QString();
    // For these optional texts null counts as absent, but a value of another type makes the link
    // fail, as the rows for type, host, alpn and fp show.
    QTest::newRow("vmess optional texts null") << vmessLink(
        R"({"net":"tcp","ps":"a","type":null,"host":null,"path":null,"tls":null,)"
        R"("alpn":null,"fp":null})") << true << u"a"_s;
    // Fields that the parser does not read may have any type: port and aid are numbers here and
    // add is not even a text.
    QTest::newRow("vmess port and aid of any type")
        << vmessLink(R"({"net":"tcp","ps":"a","port":443,"aid":0,"add":1})") << true << u"a"_s;
    QTest::newRow("vmess upper-case prefix")
        << u"VMESS://"_s + vmessLink(full).mid(8) << false << QString();
    QTest::newRow("vmess not Base64") << u"vmess://s3cr3t!!"_s << false << QString();
    // A vmess link has its name inside the JSON. A fragment is not split off, so "#HK" makes the
    // whole payload invalid Base64.
    QTest::newRow("vmess with a name after it") << vmessLink(full) + u"#HK"_s << false << QString();
    // The bytes FF and FE never occur in UTF-8. The Base64 itself is valid, so this fails one step
    // later than the rows above.
    QTest::newRow("vmess bytes not UTF-8")
        << vmessLink("{\"net\":\"tcp\",\"ps\":\"\xff\xfe\"}") << false << QString();
    // The array holds an object that would pass alone; the outermost value has to be the object
    // itself.
    QTest::newRow("vmess JSON array")
        << vmessLink(R"([{"net":"tcp","ps":"a"}])") << false << QString();
    QTest::newRow("vmess JSON text") << vmessLink(R"("s3cr3t")") << false << QString();
    QTest::newRow("vmess broken JSON")
        << vmessLink(R"({"net":"tcp","ps":"a")") << false << QString();
    // net is required and must be a text; the next row gives it as a number.
    QTest::newRow("vmess without net") << vmessLink(R"({"ps":"a"})") << false << QString();
    QTest::newRow("vmess net a number") << vmessLink(R"({"net":1,"ps":"a"})") << false << QString();
    QTest::newRow("vmess type a number")
        << vmessLink(R"({"net":"tcp","ps":"a","type":0})") << false << QString();
    QTest::newRow("vmess host an object")
        << vmessLink(R"({"net":"tcp","ps":"a","host":{}})") << false << QString();
    QTest::newRow("vmess alpn an array")
        << vmessLink(R"({"net":"tcp","ps":"a","alpn":["h2"]})") << false << QString();
    QTest::newRow("vmess fp a boolean")
        << vmessLink(R"({"net":"tcp","ps":"a","fp":false})") << false << QString();
    QTest::newRow("vmess without ps") << vmessLink(R"({"net":"tcp"})") << false << QString();
    QTest::newRow("vmess ps a number")
        << vmessLink(R"({"net":"tcp","ps":1})") << false << QString();

    QTest::newRow("vless") << u"vless://s3cr3t@a.example:443?type=ws&path=%2Fws#HK%2001"_s << true
                           << u"HK 01"_s;
    QTest::newRow("vless plus is a space")
        << u"vless://s3cr3t@a.example:443#Hong+Kong"_s << true << u"Hong Kong"_s;
    // Shows the order of the two steps: a plus sign must become a space before escapes are
    // decoded. The other way round, "A%2BB" would turn into "A+B" and then "A B".
    QTest::newRow("vless escaped plus stays")
        << u"vless://s3cr3t@a.example:443#A%2BB"_s << true << u"A+B"_s;
    QTest::newRow("vless UTF-8 escapes")
        << u"vless://s3cr3t@a.example:443#%E9%A6%99%E6%B8%AF"_s << true << u"香港"_s;
    QTest::newRow("vless raw name with spaces")
        << u"vless://s3cr3t@a.example:443#香港 01 | 专线"_s << true << u"香港 01 | 专线"_s;
    // Only the first hash separates the name; later ones belong to it.
    QTest::newRow("vless second hash in name")
        << u"vless://s3cr3t@a.example:443#a#b"_s << true << u"a#b"_s;
    QTest::newRow("vless without fragment")
        << u"vless://s3cr3t@a.example:443"_s << true << QString();
    QTest::newRow("vless IPv6 host") << u"vless://s3cr3t@[2001:db8::1]:443#v6"_s << true << u"v6"_s;
    QTest::newRow("vless upper-case prefix")
        << u"VLESS://s3cr3t@a.example:443#x"_s << false << QString();
    QTest::newRow("vless mixed-case prefix")
        << u"Vless://s3cr3t@a.example:443#x"_s << false << QString();
    QTest::newRow("vless leading space")
        << u" vless://s3cr3t@a.example:443#x"_s << false << QString();
    // One above the largest port, 65535.
    QTest::newRow("vless port too large")
        << u"vless://s3cr3t@a.example:65536#x"_s << false << QString();
    // QUrl reads the digits into 64 bits that wrap: 2^64 + 443 would pass as port 443.
    QTest::newRow("vless port 2^64 + 443")
        << u"vless://s3cr3t@a.example:18446744073709552059#x"_s << false << QString();
    // Would wrap to port 0, which a check of the range after the conversion might take for a
    // missing port.
    QTest::newRow("vless port 2^64")
        << u"vless://s3cr3t@a.example:18446744073709551616#x"_s << false << QString();
    QTest::newRow("vless IPv6 host, port 2^64 + 443")
        << u"vless://s3cr3t@[2001:db8::1]:18446744073709552059#x"_s << false << QString();
    // Leading zeros are harmless, so the guard against huge ports cannot simply count digits.
    QTest::newRow("vless port with leading zeros")
        << u"vless://s3cr3t@a.example:00443#x"_s << true << u"x"_s;
    QTest::newRow("ss port 2^64 + 8388")
        << u"ss://aes-128-gcm:s3cr3t@a.example:18446744073709560004#x"_s << false << QString();
    QTest::newRow("vless port not digits")
        << u"vless://s3cr3t@a.example:44s#x"_s << false << QString();
    QTest::newRow("vless IPv6 bad digit")
        << u"vless://s3cr3t@[2001:db8::g]:443#x"_s << false << QString();
    QTest::newRow("vless IPv6 not closed")
        << u"vless://s3cr3t@[2001:db8::1:443#x"_s << false << QString();
    // A space is refused in the host, although the row with the raw name shows that spaces in the
    // name are accepted.
    QTest::newRow("vless space in host")
        << u"vless://s3cr3t@a example:443#x"_s << false << QString();
    QTest::newRow("vless bad escape in query")
        << u"vless://s3cr3t@a.example:443?path=%zz#x"_s << false << QString();
    QTest::newRow("vless bad escape in name")
        << u"vless://s3cr3t@a.example:443#100%"_s << false << QString();
    // The first two of the three bytes of "香" (E9 A6 99): the escapes are well formed, but the
    // character is cut short.
    QTest::newRow("vless escape not UTF-8")
        << u"vless://s3cr3t@a.example:443#%E9%A6"_s << false << QString();
    QTest::newRow("vless escape of a lone byte")
        << u"vless://s3cr3t@a.example:443#%FF"_s << false << QString();

    // For ss links, too, a plus sign in the name stands for a space.
    QTest::newRow("ss") << u"ss://YWVzLTI1Ni1nY206czNjcjN0@1.2.3.4:8388#Tokyo+1"_s << true
                        << u"Tokyo 1"_s;
    // The user-info may also be written openly as method and password, without Base64.
    QTest::newRow("ss plain user-info")
        << u"ss://aes-128-gcm:s3cr3t@a.example:8388#x"_s << true << u"x"_s;
    QTest::newRow("ss padded Base64 user-info")
        << u"ss://YWVzLTEyOC1nY206czNjcjN0Lg==@a.example:1#x"_s << true << u"x"_s;
    QTest::newRow("ss upper-case prefix") << u"SS://s3cr3t@a.example:1#x"_s << false << QString();
    QTest::newRow("ss bad port") << u"ss://s3cr3t@a.example:-1#x"_s << false << QString();
    QTest::newRow("ss escape not UTF-8") << u"ss://s3cr3t@a.example:1#%C3"_s << false << QString();

    // A well-formed link of a scheme that the parser does not support is rejected like a broken
    // one.
    QTest::newRow("trojan") << u"trojan://s3cr3t@a.example:443#x"_s << false << QString();
    QTest::newRow("empty line") << QString() << false << QString();
}

void TestSubscriptionParser::shareLink()
{
    QFETCH(QString, line);
    QFETCH(bool, accepted);
    QFETCH(QString, name);

    // A verdict is checked from both sides: an accepted link must carry no rejection text, and a
    // rejected one must give a reason that does not repeat the credential.
    const auto verdict = ShareLinkParser::parse(line);
    QCOMPARE(verdict.accepted, accepted);
    QCOMPARE(verdict.displayName, name);
    if (accepted) {
        QVERIFY(verdict.rejection.isEmpty());
    } else {
        QVERIFY(!verdict.rejection.isEmpty());
        QVERIFY2(
            !verdict.rejection.contains(QLatin1StringView(kSecret)), qPrintable(verdict.rejection));
    }
}

// decodeBody either decodes the whole body or returns it as it came. Rows whose expected text
// equals the body check the second case.
void TestSubscriptionParser::decodeBody_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("expected");

    // The text is 37 bytes in UTF-8, so its Base64 ends in two equals signs and the row without
    // padding has something to remove.
    const auto text = u"vless://u@h:1#香港\nss://m:p@h:2#xy\n"_s;
    const auto utf8 = text.toUtf8();
    QTest::newRow("plain") << text << text;
    QTest::newRow("Base64") << QString::fromLatin1(utf8.toBase64()) << text;
    // "5L2g5aW9Pj4-" is "你好>>>" in the URL-safe alphabet ("Pj4+" in the standard one).
    QTest::newRow("URL-safe Base64") << u"5L2g5aW9Pj4-"_s << u"你好>>>"_s;
    // Leaves 50 characters, not a multiple of four. A body in this form stays undecoded, unlike
    // the payload of a vmess link, which may lack its padding.
    const auto unpadded = QString::fromLatin1(utf8.toBase64(QByteArray::OmitTrailingEquals));
    QVERIFY(unpadded.size() % 4 != 0);
    QTest::newRow("padding missing") << unpadded << unpadded;
    const auto wrapped = QString::fromLatin1(utf8.toBase64()).insert(20, u'\n');
    QTest::newRow("line break inside") << wrapped << wrapped;
    // Even one line feed at the end keeps the body from being decoded, since it is not trimmed
    // first.
    const QString trailing = QString::fromLatin1(utf8.toBase64()) + u'\n';
    QTest::newRow("trailing line feed") << trailing << trailing;
    // This decodes to three bytes that are not UTF-8 text, so the body must come back in its
    // encoded form instead of as replacement characters.
    const auto notUtf8 = QString::fromLatin1(QByteArray("\xff\xfe\xfd").toBase64());
    QTest::newRow("Base64 of bytes not UTF-8") << notUtf8 << notUtf8;
    QTest::newRow("non-ASCII body") << u"节点"_s << u"节点"_s;
    QTest::newRow("empty") << QString() << QString();
}

void TestSubscriptionParser::decodeBody()
{
    QFETCH(QString, body);
    QFETCH(QString, expected);
    QCOMPARE(SubscriptionParser::decodeBody(body), expected);
}

void TestSubscriptionParser::fixtureInEveryEncoding_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QList<V2BoardNode>>("expected");

    const auto plain = fixture(u"mixed_links.txt"_s);
    const auto lines = plain.split(u'\n');
    // The nodes below take their lines by index, so a changed fixture must fail here before an
    // index is used.
    QCOMPARE(lines.size(), 10);
    // The lines at index 3, 5, 7 and 9 give no node. "节点4" and "节点5" are numbered by position
    // among the accepted nodes, not by line. The last entry has the name, server and port of the
    // second and is still expected, so such repeats are not merged.
    const QList<V2BoardNode> nodes{
        subscriptionNode(u"vmess"_s, u"香港 HK-01"_s, {}, 0, lines[0]),
        subscriptionNode(u"vless"_s, u"日本 Tokyo"_s, u"jp1.example.net"_s, 8443, lines[1]),
        subscriptionNode(u"ss"_s, u"Singapore 01"_s, u"2001:db8::7"_s, 8388, lines[2]),
        subscriptionNode(u"vless"_s, u"节点4"_s, u"us.example.net"_s, 0, lines[4]),
        subscriptionNode(u"ss"_s, u"节点5"_s, u"de.example.net"_s, 8389, lines[6].trimmed()),
        subscriptionNode(u"vless"_s, u"日本 Tokyo"_s, u"jp1.example.net"_s, 8443, lines[8]),
    };
    const auto utf8 = plain.toUtf8();

    QTest::newRow("plain") << plain << nodes;
    // The expected urls are the same as for plain line feeds, so the carriage return must not end
    // up in a node's url.
    QTest::newRow("plain with CRLF") << QString(plain).replace(u"\n"_s, u"\r\n"_s) << nodes;
    QTest::newRow("Base64 in one line") << QString::fromLatin1(utf8.toBase64()) << nodes;
    QTest::newRow("URL-safe Base64 in one line")
        << QString::fromLatin1(utf8.toBase64(QByteArray::Base64UrlEncoding)) << nodes;

    // A wrapped encoding is not Base64; read as plain, none of its lines is a link.
    auto wrapped = QString::fromLatin1(utf8.toBase64());
    // Each step covers 76 characters plus the line feed just inserted, so the breaks go in at 76,
    // 153, 230 and so on.
    for (qsizetype at = 76; at < wrapped.size(); at += 77)
        wrapped.insert(at, u'\n');
    QVERIFY(wrapped.count(u'\n') > 3);
    QTest::newRow("Base64 wrapped at 76 columns") << wrapped << QList<V2BoardNode>{};
}

void TestSubscriptionParser::fixtureInEveryEncoding()
{
    QFETCH(QString, body);
    QFETCH(QList<V2BoardNode>, expected);

    const auto nodes = SubscriptionParser::parseText(body);
    // Compared first because its failure text is short and readable; the full comparison after it
    // also covers url, alterId and level.
    QCOMPARE(summaries(nodes), summaries(expected));
    QCOMPARE(nodes, expected);
    // The same body as the bytes it came in.
    QCOMPARE(SubscriptionParser::parseUtf8(body.toUtf8()), expected);
}

void TestSubscriptionParser::parseText_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("empty body") << QString() << QStringList{};
    // Includes a tab, a carriage return and the ideographic space U+3000, all of which count as
    // blank.
    QTest::newRow("only blank lines") << u"\n  \r\n\t\n\u3000\n"_s << QStringList{};
    // parseText looks at the scheme without regard to case, while ShareLinkParser insists on lower
    // case. The line therefore reaches the link parser and fails there, and the next line is still
    // read.
    QTest::newRow("upper-case scheme passes the test, then is rejected")
        << u"VLESS://u@a.example:1#A\nvless://u@b.example:2#B"_s
        << QStringList{u"vless|B|b.example|2"_s};
    // Host a is node 1 and B is node 2. The trojan, VLESS and vmess lines are not accepted and use
    // up no number, so host e, whose name is two escaped spaces and trims to nothing, becomes
    // "节点3".
    QTest::newRow("unnamed nodes count accepted nodes only")
        << u"vless://u@a:1\nvless://u@b:2#B\ntrojan://p@c:3\nVLESS://u@d:4\nvless://u@e:5#%20%20\n"
           u"vmess://eyJuZXQiOiJ0Y3AifQ\nss://m:p@f:6#F"_s
        << QStringList{u"vless|节点1|a|1"_s, u"vless|B|b|2"_s, u"vless|节点3|e|5"_s, u"ss|F|f|6"_s};
    QTest::newRow("plus and %20 give the same name")
        << u"vless://u@a:1#Hong+Kong\nvless://u@a:1#Hong%20Kong"_s
        << QStringList{u"vless|Hong Kong|a|1"_s, u"vless|Hong Kong|a|1"_s};
    // The spaces appear only once "%20" and "+" are decoded, so trimming the raw fragment would
    // not remove them.
    QTest::newRow("name trimmed after decoding")
        << u"ss://m:p@a:1#%20%E9%A6%99%E6%B8%AF+"_s << QStringList{u"ss|香港|a|1"_s};
    // The first link has no ps and is dropped, so the second becomes "节点1". Server stays empty and
    // port 0 although the JSON gives both.
    QTest::newRow("vmess: no ps skipped, empty ps numbered, server and port not read")
        << vmessLink(R"({"net":"tcp","add":"a.example","port":443})") + u'\n'
            + vmessLink(R"({"net":"tcp","ps":"","add":"a.example","port":443})") + u'\n'
            + vmessLink(R"({"net":"tcp","ps":"  JP  ","add":"b.example","port":"8443"})")
        << QStringList{u"vmess|节点1||0"_s, u"vmess|JP||0"_s};
    QTest::newRow("mixed-case host and port 8443")
        << u"vless://u@Node-1.Example.COM:8443?security=tls#x"_s
        << QStringList{u"vless|x|node-1.example.com|8443"_s};
    // A missing port and an empty one after the colon both count as accepted links with port 0.
    QTest::newRow("no port gives 0")
        << u"vless://u@Node-1.Example.COM?security=tls#x\nss://m:p@Node-2.Example.COM:#y"_s
        << QStringList{u"vless|x|node-1.example.com|0"_s, u"ss|y|node-2.example.com|0"_s};
    // Addresses come out in lower case and shortened: "2001:DB8:0:0::1" becomes "2001:db8::1".
    QTest::newRow("IPv6 host without brackets")
        << u"ss://m:p@[2001:DB8:0:0::1]:8388#v6\nvless://u@[::FFFF:1.2.3.4]:1#m"_s
        << QStringList{u"ss|v6|2001:db8::1|8388"_s, u"vless|m|::ffff:1.2.3.4|1"_s};
    QTest::newRow("trojan and other lines skipped")
        << u"trojan://p@a:443#T\nssr://YWJj\nhttp://a.example/\n# comment\nss://m:p@b:1#S"_s
        << QStringList{u"ss|S|b|1"_s};
    // Dropped in turn for the port, two bad escapes, the Base64 and the IPv6 digit; the names 2
    // and 6 mark the two links that survive.
    QTest::newRow("rejected links do not stop the parse")
        << u"vless://u@a:99999#1\nvless://u@a:1#2\nvless://u@a:1#%zz\nvless://u@a:2#%E9\n"
           u"vmess://!!!\nss://m:p@[::g]:1#5\nss://m:p@b:3#6"_s
        << QStringList{u"vless|2|a|1"_s, u"ss|6|b|3"_s};
    // The no-break space U+00A0 and the ideographic space U+3000 are removed like tabs and
    // carriage returns.
    QTest::newRow("surrounding white space of any kind")
        << u"\t vless://u@a:1#A \r\n\u00a0ss://m:p@b:2#B\u3000"_s
        << QStringList{u"vless|A|a|1"_s, u"ss|B|b|2"_s};
}

void TestSubscriptionParser::parseText()
{
    QFETCH(QString, body);
    QFETCH(QStringList, expected);

    const auto nodes = SubscriptionParser::parseText(body);
    QCOMPARE(summaries(nodes), expected);
    // Reading the same body as bytes must give equal nodes, whichever entry point a caller uses.
    QCOMPARE(SubscriptionParser::parseUtf8(body.toUtf8()), nodes);
    for (const auto &node : nodes) {
        // The identity of a node is its line, trimmed, with the letter case kept.
        QVERIFY(body.contains(node.url));
        QCOMPARE(node.url, node.url.trimmed());
        QCOMPARE(node.alterId, u"0"_s);
        QCOMPARE(node.level, u"0"_s);
    }
}

void TestSubscriptionParser::debugLinesCarryNoCredentials()
{
    // Seven lines: four that are not vless, vmess or ss links, two that fail in the link parser,
    // and one good link. The long trojan password has the marker at its start, so a log line that
    // merely cuts the text short would still show it.
    const auto body = u"trojan://s3cr3t-password@a.example:443#T\n"
                      u"ssr://czNjcjN0LXNzcg\n"
                      u"czNjcjN0LWxpbmU=\n"
                      u"trojan://s3cr3t-1234567890-1234567890-1234567890-1234567890@b.example:1\n"
                      u"VLESS://s3cr3t@a.example:1#x\n"
                      u"vless://s3cr3t@a.example:99999#x\n"
                      u"vless://s3cr3t@a.example:1#ok\n"_s;

    QLoggingCategory::setFilterRules(u"velmora.subscription.debug=true"_s);
    g_captured.clear();
    // Installed just around the call. While it is active, messages of other categories are
    // swallowed.
    const auto previous = qInstallMessageHandler(captureSubscriptionLines);
    const auto nodes = SubscriptionParser::parseText(body);
    // Restored before the first check, because a failing QCOMPARE leaves the function at once and
    // would otherwise leave the handler in place for the test's own report.
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(u"velmora.subscription.debug=false"_s);

    QCOMPARE(nodes.size(), 1);
    // One line for the count, one for each of the six skipped lines and one for the total; the
    // accepted link adds none. Only the beginnings are fixed, so the reason after them may change.
    const QStringList expectedStarts{
        u"解析到 7 行内容"_s,
        u"未知/不支持的行，忽略: trojan://"_s,
        u"未知/不支持的行，忽略: ssr://"_s,
        u"未知/不支持的行，忽略: "_s,
        u"未知/不支持的行，忽略: trojan://"_s,
        u"插件解析失败，跳过该行: "_s,
        u"插件解析失败，跳过该行: vless"_s,
        u"总共解析到 1 个有效节点"_s,
    };
    QCOMPARE(g_captured.size(), expectedStarts.size());
    for (qsizetype i = 0; i < expectedStarts.size(); ++i)
        QVERIFY2(g_captured[i].startsWith(expectedStarts[i]), qPrintable(g_captured[i]));
    for (const auto &line : std::as_const(g_captured)) {
        // The secret marker, raw or as the Base64 of "s3cr3t" ("czNjcjN0"), in any letter case.
        QVERIFY2(!line.contains(QLatin1StringView(kSecret), Qt::CaseInsensitive), qPrintable(line));
        QVERIFY2(!line.contains(u"czNjcjN0"_s, Qt::CaseInsensitive), qPrintable(line));
    }
}

// Runs with a core application and no GUI. The moc file is included below because the class with
// Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestSubscriptionParser)
#include "tst_subscription_parser.moc"
