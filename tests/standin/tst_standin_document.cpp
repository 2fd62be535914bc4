/*
 * Checks, without starting v2ray, how a client document is translated for it and how a document
 * file is read. The translation tests parse a row's text, run StandinDocument::translate with a
 * predictable port allocator and compare the outcome with the row's expectation. Successful output
 * is compared as dumped JSON, where both sides have gone through the same parse and dump, so line
 * breaks in the raw strings do not count. Refusals are matched by a fragment of the error text.
 * The reading test puts a real file or folder into a temporary directory and passes its path to
 * StandinDocument::read.
 */
#include "standin_document.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using StandinDocument::Json;

namespace {

// Hands out the first listed port that is not excluded. The documents' own mixed ports come
// first, so a translation that forgets to exclude them gets them.
StandinDocument::PortAllocator allocatorOf(QList<quint16> ports)
{
    // The lambda keeps its own copy of the list and starts from the front on each call, so it does
    // not remember what it handed out. Two calls give different ports only if the caller adds the
    // first pick to `exclude`: with {10808, 40001} excluded the answer is 40002.
    return [ports](const QSet<quint16> &exclude) -> std::optional<quint16> {
        for (quint16 port : ports) {
            if (!exclude.contains(port))
                return port;
        }
        // The list is used up. The "no free port for the halves" row relies on this answer.
        return std::nullopt;
    };
}

// 10808 is the bait, since most rows use it as the mixed port. The other five serve the halves,
// two per mixed inbound, so the list is just long enough for two mixed inbounds of which one sits
// on 40001.
const QList<quint16> kPorts = {10808, 40001, 40002, 40003, 40004, 40005};

// Flattens the routes to "tag@listen:mixed>socks,http" joined by semicolons, so that a single
// string comparison covers their number, order and fields. No routes give an empty string, which
// is what the latency row expects.
QString describe(const QList<StandinDocument::MixedRoute> &routes)
{
    QStringList parts;
    for (const auto &route : routes) {
        parts << QStringLiteral("%1@%2:%3>%4,%5")
                     .arg(route.tag, route.listen.toString())
                     .arg(route.port)
                     .arg(route.socksPort)
                     .arg(route.httpPort);
    }
    return parts.join(u';');
}

// Malformed text throws here, so a typing error in a row shows up as an exception and not as a
// failed comparison.
Json parse(const QByteArray &text)
{
    return Json::parse(text.toStdString());
}

// The tail every client document shares; only "inbounds" and "routing" vary between rows.
const QByteArray kOutbounds
    = R"("outbounds":[{"tag":"proxy","protocol":"vless","settings":{"vnext":[
    {"address":"127.0.0.1","port":20801,"users":[{"id":"6f1c2a52-0d0e-4a57-9a55-1f0f3d6f0b11",
    "encryption":"none","flow":""}]}]},"streamSettings":{"network":"ws","security":"tls",
    "tlsSettings":{"serverName":"node.example.net","allowInsecure":false},"wsSettings":{"path":"/ws",
    "headers":{"Host":"node.example.net"}}},"mux":{"enabled":false,"concurrency":-1}},
    {"tag":"direct","protocol":"freedom"}])";

// Joins text and does not look at it. That lets a row pass an object where a list belongs, or
// patch the result with replace() before it is parsed.
QByteArray document(const QByteArray &inbounds, const QByteArray &routing)
{
    return R"({"log":{"loglevel":"warning"},"inbounds":)" + inbounds + "," + kOutbounds
        + R"(,"routing":)" + routing + "}";
}

// No rule here names an inbound tag, so the routing must come out of the translation unchanged.
// The row with an "inboundTag" rule brings its own routing.
const QByteArray kRouting = R"({"domainStrategy":"AsIs","rules":[{"type":"field",
    "outboundTag":"direct","ip":["geoip:private"]},{"type":"field","port":"0-65535",
    "outboundTag":"proxy"}]})";
const QByteArray kSniffing = R"({"enabled":true,"destOverride":["http","tls"],"routeOnly":false})";

} // namespace

// Qt Test runs a slot once for each row that the slot of the same name with "_data" adds.
class TestStandinDocument : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void translatesMixedInbounds_data();
    void translatesMixedInbounds();
    void dropsVmessAlterIds_data();
    void dropsVmessAlterIds();
    void refusesWhatV2rayWouldRunDifferently_data();
    void refusesWhatV2rayWouldRunDifferently();
    void readsOnlyJsonObjectFiles_data();
    void readsOnlyJsonObjectFiles();
};

// The rows fix the shape of the translation: the mixed inbound turns into the SOCKS half in place,
// and the HTTP half follows directly behind it with "-http" added to the tag. The SOCKS half takes
// its port first.
void TestStandinDocument::translatesMixedInbounds_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QString>("routes");

    // 10808 is excluded as the document's own port, so the halves get 40001 and 40002. Both keep
    // "sniffing", while the HTTP half's settings lose "auth" and "udp" and keep
    // "allowTransparent".
    QTest::newRow("client document") << document(
        R"([{"tag":"socks","port":10808,"listen":"127.0.0.1","protocol":"mixed","sniffing":)"
            + kSniffing + R"(,"settings":{"auth":"noauth","udp":true,"allowTransparent":false}}])",
        kRouting)
                                     << document(R"([
        {"tag":"socks","port":40001,"listen":"127.0.0.1","protocol":"socks","sniffing":)"
                                                + kSniffing + R"(,
         "settings":{"auth":"noauth","udp":true,"allowTransparent":false}},
        {"tag":"socks-http","port":40002,"listen":"127.0.0.1","protocol":"http","sniffing":)"
                                                + kSniffing + R"(,
         "settings":{"allowTransparent":false}}])",
                                            kRouting)
                                     << QStringLiteral("socks@127.0.0.1:10808>40001,40002");

    // Accounts guard both halves, and a rule that names the mixed inbound sees both halves.
    QTest::newRow("accounts, text port, inboundTag rule")
        << document(R"([{"tag":"socks","port":"10808","listen":"127.0.0.1","protocol":"mixed",
            "settings":{"auth":"password","accounts":[{"user":"u","pass":"p"}],"udp":false,
            "userLevel":1}}])",
               R"({"rules":[{"type":"field","inboundTag":["socks","api"],"outboundTag":"direct"}]})")
        << document(R"([{"tag":"socks","port":40001,"listen":"127.0.0.1","protocol":"socks",
            "settings":{"auth":"password","accounts":[{"user":"u","pass":"p"}],"udp":false,
            "userLevel":1}},
            {"tag":"socks-http","port":40002,"listen":"127.0.0.1","protocol":"http",
            "settings":{"accounts":[{"user":"u","pass":"p"}],"userLevel":1}}])",
               R"({"rules":[{"type":"field","inboundTag":["socks","api","socks-http"],
            "outboundTag":"direct"}]})")
        << QStringLiteral("socks@127.0.0.1:10808>40001,40002");

    // Xray listens on every address when "listen" is missing; v2ray's halves stay on loopback.
    QTest::newRow("no tag, no listen")
        << document(R"([{"port":10808,"protocol":"mixed"}])", kRouting)
        << document(R"([{"port":40001,"protocol":"socks","listen":"127.0.0.1"},
            {"port":40002,"listen":"127.0.0.1","protocol":"http","settings":{}}])",
               kRouting)
        << QStringLiteral("@0.0.0.0:10808>40001,40002");

    // Both mixed ports have to be excluded before the first half gets a port. Excluding only its
    // own 40001 would give "a" port 10808, which "b" needs. With both out, "a" gets 40002 and
    // 40003 and "b" gets 40004 and 40005. The inbound between them keeps its place and its port.
    QTest::newRow("two mixed inbounds around another")
        << document(R"([{"tag":"a","port":40001,"listen":"127.0.0.1","protocol":"mixed"},
            {"tag":"api","port":10810,"listen":"127.0.0.1","protocol":"dokodemo-door"},
            {"tag":"b","port":10808,"listen":"127.0.0.1","protocol":"mixed"}])",
               kRouting)
        << document(R"([{"tag":"a","port":40002,"listen":"127.0.0.1","protocol":"socks"},
            {"tag":"a-http","port":40003,"listen":"127.0.0.1","protocol":"http","settings":{}},
            {"tag":"api","port":10810,"listen":"127.0.0.1","protocol":"dokodemo-door"},
            {"tag":"b","port":40004,"listen":"127.0.0.1","protocol":"socks"},
            {"tag":"b-http","port":40005,"listen":"127.0.0.1","protocol":"http","settings":{}}])",
               kRouting)
        << QStringLiteral("a@127.0.0.1:40001>40002,40003;b@127.0.0.1:10808>40004,40005");

    // There is no mixed inbound here, so the same text serves as input and expectation and the
    // list of routes is empty.
    const QByteArray latency = document(R"([{"tag":"http","port":41001,"listen":"127.0.0.1",
        "protocol":"http"},{"tag":"socks","port":41002,"listen":"127.0.0.1","protocol":"socks",
        "settings":{"auth":"noauth","udp":true}}])",
        kRouting);
    QTest::newRow("latency document passes untouched") << latency << latency << QString();

    // Keys v2ray 4.34 does not know ("skipFallback", "routeOnly", an empty "flow") are ignored
    // by its loader, so they stay; only the inbound changes.
    const QByteArray shadowsocks = R"({"log":{"loglevel":"warning"},"dns":{"hosts":{
        "dns.example.net":"198.51.100.53","placeholder.velmora.invalid":"127.0.0.1"},"servers":[
        {"address":"192.0.2.53","skipFallback":true,"domains":["domain:api.example.net"]},
        {"address":"203.0.113.53","skipFallback":true,"domains":["geosite:cn"],
        "expectIPs":["geoip:cn"]},"192.0.2.53","https://dns.example.net/dns-query"]},
        "inbounds":INBOUNDS,"outbounds":[{"tag":"proxy","protocol":"shadowsocks","settings":{
        "servers":[{"address":"127.0.0.1","port":20802,"method":"aes-256-gcm","password":"pw",
        "ota":false,"level":1}]},"streamSettings":{"network":"tcp"},"mux":{"enabled":false,
        "concurrency":-1}},{"tag":"direct","protocol":"freedom"},{"tag":"block",
        "protocol":"blackhole"}],"routing":{"domainStrategy":"AsIs","rules":[{"type":"field",
        "port":"443","network":"udp","outboundTag":"block"},{"type":"field","outboundTag":"direct",
        "domain":["geosite:private"]}]}})";
    // INBOUNDS is a placeholder, and the text is not JSON until it is replaced. replace() changes
    // its object in place, hence a fresh copy for each side.
    QTest::newRow("shadowsocks document")
        << QByteArray(shadowsocks)
               .replace("INBOUNDS",
                   R"([{"tag":"socks","port":10808,"listen":"127.0.0.1","protocol":"mixed"}])")
        << QByteArray(shadowsocks)
               .replace("INBOUNDS", R"([{"tag":"socks","port":40001,"listen":"127.0.0.1",
            "protocol":"socks"},{"tag":"socks-http","port":40002,"listen":"127.0.0.1",
            "protocol":"http","settings":{}}])")
        << QStringLiteral("socks@127.0.0.1:10808>40001,40002");
}

void TestStandinDocument::translatesMixedInbounds()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    QFETCH(QString, routes);

    // The allocator is built anew for each row, and ports taken in one row have no effect on the
    // next.
    const auto result = StandinDocument::translate(parse(input), allocatorOf(kPorts));
    // Has to come before the comparisons, which dereference the value. On failure it prints the
    // translation's own error.
    QVERIFY2(result.value, qPrintable(result.error));
    // Key order matters: v2ray reads the file, people diff it.
    QCOMPARE(QByteArray::fromStdString(result.value->document.dump()),
        QByteArray::fromStdString(parse(expected).dump()));
    // The address clients connect to is no longer in the translated document, where the halves
    // have other ports. Only the routes still carry it, so they are compared separately.
    QCOMPARE(describe(result.value->routes), routes);
}

void TestStandinDocument::dropsVmessAlterIds_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");

    // The latency inbounds pass untouched, so only the accounts can change.
    const QByteArray inbounds = R"([{"tag":"http","port":41001,"listen":"127.0.0.1",
        "protocol":"http"}])";
    // Wraps one user object in an otherwise fixed document, so that a difference between input and
    // expectation can only come from that user.
    const auto vmess = [&](const QByteArray &user) -> QByteArray {
        return R"({"inbounds":)" + inbounds
            + R"(,"outbounds":[{"tag":"proxy","protocol":"vmess","settings":{"vnext":[
            {"address":"127.0.0.1","port":20801,"users":[)"
            + user + R"(]}]},"streamSettings":{"network":"tcp","security":"none"}}]})";
    };
    // The expected user for the rows below: the same keys in the same order with "alterId" taken
    // out, whether it was a text or a number.
    const QByteArray plain
        = R"({"id":"6f1c2a52-0d0e-4a57-9a55-1f0f3d6f0b11","email":"u@x","security":"auto"})";
    // A panel's "aid" as a text: Xray ignores it, v2ray 4.34 refuses the document.
    QTest::newRow("text 0") << vmess(R"({"id":"6f1c2a52-0d0e-4a57-9a55-1f0f3d6f0b11",
        "alterId":"0","email":"u@x","security":"auto"})")
                            << vmess(plain);
    // Above 0 v2ray would speak the legacy header, which Xray no longer has.
    QTest::newRow("number 64") << vmess(R"({"id":"6f1c2a52-0d0e-4a57-9a55-1f0f3d6f0b11",
        "alterId":64,"email":"u@x","security":"auto"})")
                               << vmess(plain);
    // A user without the key must pass as it is; its absence is not an error.
    QTest::newRow("none to drop") << vmess(plain) << vmess(plain);

    // ALTER stands right behind the id, and its replacement brings the leading comma. Replacing it
    // with nothing therefore still leaves valid JSON.
    const QByteArray server = R"({"inbounds":[{"port":20801,"protocol":"vmess","settings":{
        "clients":[{"id":"6f1c2a52-0d0e-4a57-9a55-1f0f3d6f0b11"ALTER}]}}],"outbounds":[
        {"protocol":"freedom"}]})";
    // VMess accounts also occur on the inbound side, under "clients" and not under "vnext" and
    // "users". They lose the key too.
    QTest::newRow("inbound clients") << QByteArray(server).replace("ALTER", R"(,"alterId":"0")")
                                     << QByteArray(server).replace("ALTER", "");
    // Other protocols keep whatever they carry, in the same place.
    const QByteArray vless = R"({"inbounds":[],"outbounds":[{"protocol":"vless","settings":{
        "vnext":[{"address":"127.0.0.1","port":20801,"users":[{"id":"a","alterId":"0",
        "encryption":"none"}]}]}}]})";
    // The value is the same text "0" that is dropped for VMess, so the protocol decides and not
    // the key alone.
    QTest::newRow("vless keeps it") << vless << vless;
}

void TestStandinDocument::dropsVmessAlterIds()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);

    // None of these rows has a mixed inbound, so there are no routes worth comparing.
    const auto result = StandinDocument::translate(parse(input), allocatorOf(kPorts));
    QVERIFY2(result.value, qPrintable(result.error));
    QCOMPARE(QByteArray::fromStdString(result.value->document.dump()),
        QByteArray::fromStdString(parse(expected).dump()));
}

void TestStandinDocument::refusesWhatV2rayWouldRunDifferently_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("reason");

    // This inbound is translatable by itself. Where a row combines it with a patched outbound, the
    // refusal can only come from the patch.
    const QByteArray mixed
        = R"([{"tag":"socks","port":10808,"listen":"127.0.0.1","protocol":"mixed"}])";
    // The expected fragment includes the list, the tag and the value, so the message has to tell
    // the user which outbound is meant.
    QTest::newRow("reality security")
        << document(mixed, kRouting).replace(R"("security":"tls")", R"("security":"reality")")
        << QStringLiteral("outbounds \"proxy\": streamSettings security \"reality\"");
    // "security" stays "tls" here. The mere presence of the settings is enough for a refusal.
    QTest::newRow("realitySettings without reality security")
        << document(mixed, kRouting)
               .replace(R"("wsSettings")", R"("realitySettings":{"publicKey":"k"},"wsSettings")")
        << QStringLiteral("\"realitySettings\"");
    // The unpatched document has an empty "flow" and is accepted in the rows above; only a filled
    // one is refused.
    QTest::newRow("vision flow")
        << document(mixed, kRouting).replace(R"("flow":"")", R"("flow":"xtls-rprx-vision")")
        << QStringLiteral("VLESS flow \"xtls-rprx-vision\"");
    // With "routeOnly" set to false, as in kSniffing, the same key passes.
    QTest::newRow("routeOnly sniffing") << document(
        R"([{"tag":"socks","port":10808,"protocol":"mixed",
            "sniffing":{"enabled":true,"routeOnly":true}}])",
        kRouting) << QStringLiteral("inbounds \"socks\": sniffing \"routeOnly\"");
    // A text port such as "10808" is accepted elsewhere, but a range is not: a route holds one
    // port number.
    QTest::newRow("mixed port range")
        << document(R"([{"tag":"socks","port":"10808-10810","protocol":"mixed"}])", kRouting)
        << QStringLiteral("single port");
    // A route's "listen" is an address, which a socket path cannot be turned into.
    QTest::newRow("mixed on a unix socket")
        << document(R"([{"port":10808,"listen":"/run/xray.sock","protocol":"mixed"}])", kRouting)
        << QStringLiteral("IP address");
    // A wrong type must come back as an error value, not as an exception from the JSON library.
    QTest::newRow("inbounds not a list")
        << document(R"({"port":10808})", kRouting) << QStringLiteral("\"inbounds\" is not a list");
    // The four mixed ports leave only 40002 and 40003 in kPorts. The first inbound's halves use
    // both, so the second inbound finds nothing and the translation fails as a whole.
    QTest::newRow("no free port for the halves") << document(
        R"([{"port":10808,"protocol":"mixed"},{"port":40001,"protocol":"mixed"},
            {"port":40004,"protocol":"mixed"},{"port":40005,"protocol":"mixed"}])",
        kRouting) << QStringLiteral("no free loopback port");
}

void TestStandinDocument::refusesWhatV2rayWouldRunDifferently()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, reason);

    const auto result = StandinDocument::translate(parse(input), allocatorOf(kPorts));
    // A refusal must not hand out a partly translated document along with its error.
    QVERIFY(!result.value);
    QVERIFY2(result.error.contains(reason), qPrintable(result.error));
}

void TestStandinDocument::readsOnlyJsonObjectFiles_data()
{
    // Content in angle brackets is a marker that the test body interprets; other content is
    // written to the file as it stands.
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content"); // "<folder>": a folder of that name
    QTest::addColumn<QString>("error"); // empty: read

    const QByteArray object = R"({"log":{"loglevel":"warning"},"inbounds":[]})";
    QTest::newRow("json") << QStringLiteral("xray_config.json") << object << QString();
    QTest::newRow("upper-case extension") << QStringLiteral("XRAY.JSON") << object << QString();
    QTest::newRow("comments, as Xray allows")
        << QStringLiteral("commented.json")
        << QByteArray("// written by hand\n{\"log\":{} /* none */}") << QString();
    // The content is valid JSON, so the name alone causes the refusal.
    QTest::newRow("yaml extension")
        << QStringLiteral("xray_config.yaml") << object << QStringLiteral("expected .json");
    QTest::newRow("no extension") << QStringLiteral("xray_config") << object
                                  << QStringLiteral("expected .json");
    // The name passes the extension check, so the refusal has to come from trying to read it.
    QTest::newRow("folder") << QStringLiteral("folder.json") << QByteArray("<folder>")
                            << QStringLiteral("cannot read");
    QTest::newRow("missing") << QStringLiteral("missing.json") << QByteArray("<missing>")
                             << QStringLiteral("cannot read");
    // The parser's own message would quote the text around the fault, here the password.
    QTest::newRow("broken json")
        << QStringLiteral("broken.json")
        << QByteArray(R"({"outbounds":[{"settings":{"password":"hunter2-secret" "method"}}]})")
        << QStringLiteral("is not valid JSON");
    // This parses without error. The refusal comes from the check of the top-level type.
    QTest::newRow("array") << QStringLiteral("array.json") << QByteArray("[1,2]")
                           << QStringLiteral("does not hold a JSON object");
}

void TestStandinDocument::readsOnlyJsonObjectFiles()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(QString, error);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(fileName);
    if (content == "<folder>") {
        QVERIFY(QDir(folder.path()).mkdir(fileName));
    } else if (content != "<missing>") {
        // The file object ends with this branch, which closes it and flushes its buffer. read()
        // below would otherwise find an incomplete file.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    const auto result = StandinDocument::read(path);
    if (error.isEmpty()) {
        QVERIFY2(result.value, qPrintable(result.error));
        QVERIFY(result.value->is_object());
        // The rows that expect success all have a "log" key, so this shows that the content was
        // really taken over.
        QVERIFY(result.value->contains("log"));
    } else {
        QVERIFY(!result.value);
        QVERIFY2(result.error.contains(error), qPrintable(result.error));
        // Runs for each refused row, although only the broken one contains this text.
        QVERIFY2(!result.error.contains(QStringLiteral("hunter2")), qPrintable(result.error));
    }
}

QTEST_GUILESS_MAIN(TestStandinDocument)
#include "tst_standin_document.moc"
