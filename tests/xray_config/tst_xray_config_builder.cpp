#include "services/xray/xray_config_builder.h"

#include <QFile>
#include <QLoggingCategory>
#include <QTest>

namespace {

const QString kUuid = QStringLiteral("5f0c1b4e-6a1d-4a58-9d3e-2f6c7a8b9c0d");

// Resolver values of our own, so the "dns" block shows which setting lands where; the probe
// host carries a port that must not reach the "domain:" rule.
DeploymentSettings fixtureSettings()
{
    DeploymentSettings settings;
    settings.dnsPrimary = QStringLiteral("203.0.113.1");
    settings.dnsSecondary = QStringLiteral("203.0.113.2");
    settings.dnsSecondaryHost = QStringLiteral("resolver.test");
    settings.dnsRegional = QStringLiteral("198.51.100.53");
    settings.dnsPlaceholderHost = QStringLiteral("placeholder.test");
    settings.dnsApiDomain = QStringLiteral("api.panel.test");
    settings.connectivityProbeHost = QStringLiteral("probe.test:8443");
    return settings;
}

QString vmessPayload(const QByteArray &bytes)
{
    return QStringLiteral("vmess://") + QString::fromLatin1(bytes.toBase64());
}

QString vmessLink(const char *json)
{
    return vmessPayload(QByteArray(json));
}

// Objects nested far deeper than any real link, to show the reader does not recurse on them.
QByteArray deeplyNestedVmess()
{
    QByteArray json = R"({"id":"9d1c-secret","net":"ws","path":)";
    json += QByteArray(R"({"a":)").repeated(100000);
    json += '1';
    json += QByteArray(100001, '}');
    return json;
}

// Drops the "=" padding; a fixture without padding would not test the rejection at all.
QString withoutPadding(QString link)
{
    if (!link.endsWith(u'='))
        qFatal("fixture link has no Base64 padding to drop");
    while (link.endsWith(u'='))
        link.chop(1);
    return link;
}

QString vless(const QString &authorityAndQuery)
{
    return QStringLiteral("vless://") + kUuid + u'@' + authorityAndQuery;
}

QString compact(const OrderedJson &json)
{
    return QString::fromStdString(json.dump());
}

std::optional<OrderedJson> readExpected(const QString &name)
{
    // CTest names the source tree; run by hand, the data sits beside this file's folder.
    const QString sourceDir = qEnvironmentVariable("VELMORA_SOURCE_DIR");
    QFile file(sourceDir.isEmpty() ? QFINDTESTDATA(QStringLiteral("../data/xray/") + name)
                                   : sourceDir + QStringLiteral("/tests/data/xray/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = file.readAll();
    auto json = OrderedJson::parse(text.cbegin(), text.cend(), nullptr, false);
    if (json.is_discarded())
        return std::nullopt;
    return json;
}

// Collects the lines of the engine's logging category while it lives.
class XrayLog
{
public:
    XrayLog()
    {
        s_lines = &m_lines;
        s_previous = qInstallMessageHandler(&XrayLog::handle);
    }
    ~XrayLog()
    {
        qInstallMessageHandler(s_previous);
        s_lines = nullptr;
    }
    XrayLog(const XrayLog &) = delete;
    XrayLog &operator=(const XrayLog &) = delete;

    [[nodiscard]] const QStringList &lines() const { return m_lines; }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (s_lines && context.category && qstrcmp(context.category, "velmora.xray") == 0)
            s_lines->append(message);
        else if (s_previous)
            s_previous(type, context, message);
    }

    QStringList m_lines;
    static inline QStringList *s_lines = nullptr;
    static inline QtMessageHandler s_previous = nullptr;
};

V2BoardNode nodeFor(const QString &link)
{
    V2BoardNode node;
    node.name = QStringLiteral("香港 01");
    node.url = link;
    return node;
}

} // namespace

class TestXrayConfigBuilder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void wholeDocuments_data();
    void wholeDocuments();
    void fieldValues_data();
    void fieldValues();
    void unreadableLinks_data();
    void unreadableLinks();
    void cleanStep_data();
    void cleanStep();
    void latencyDocumentKeepsEverythingButInbounds();
    void fileContentIsCompactUtf8();

private:
    XrayConfigBuilder m_builder{fixtureSettings()};
};

void TestXrayConfigBuilder::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("velmora.xray.debug=true"));
}

void TestXrayConfigBuilder::wholeDocuments_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("expectedFile");
    QTest::addColumn<QStringList>("expectedLines");

    QTest::newRow("vmess ws+tls, port as text, aid as text")
        << vmessLink(R"({"v":"2","ps":"香港 01","add":"vm.example.net","port":"443",)"
                     R"("id":"b831381d-6324-4d53-ad4f-8cda48b30811","aid":"0","scy":"auto",)"
                     R"("net":"ws","type":"none","host":"cdn.example.net","path":"/ray",)"
                     R"("tls":"tls","sni":"sni.example.net"})")
        << QStringLiteral("vmess_ws_tls.json") << QStringList();
    QTest::newRow("vless plain with empty security=")
        << vless(QStringLiteral(
               "plain.example.net:8443?encryption=none&security=&type=tcp&headerType=none#Plain"))
        << QStringLiteral("vless_plain.json") << QStringList();
    QTest::newRow("vless after spaces and a line break")
        << QStringLiteral("  \r\n ") + vless(QStringLiteral("plain.example.net:8443?security=#P"))
            + QStringLiteral(" \n")
        << QStringLiteral("vless_plain.json") << QStringList();
    QTest::newRow("vless ws+tls, percent-encoded path")
        << vless(QStringLiteral("ws.example.net:443?encryption=none&security=tls&sni=sni.example."
                                "net&type=ws&host=cdn.example.net&path=%2Fws%3Fed%3D2048#WS"))
        << QStringLiteral("vless_ws_tls.json") << QStringList();
    QTest::newRow("vless reality with type=tcp")
        << vless(QStringLiteral(
               "reality.example.net:443?encryption=none&flow=xtls-rprx-vision&security=reality&sni="
               "www.example.com&fp=firefox&pbk=Z84J2IelR9ch3k8VtlVhhs5ycBUlXA7wHBWcBrjqnAw&sid="
               "6ba85179e30d4fc2&type=tcp&headerType=none#R"))
        << QStringLiteral("vless_reality_tcp.json") << QStringList();
    QTest::newRow("vless reality without type: tcp, no realitySettings")
        << vless(
               QStringLiteral("reality.example.net:443?security=reality&sni=www.example.com&pbk="
                              "Z84J2IelR9ch3k8VtlVhhs5ycBUlXA7wHBWcBrjqnAw&flow=xtls-rprx-vision"))
        << QStringLiteral("vless_reality_no_type.json") << QStringList();
    QTest::newRow("ss plain user-info")
        << QStringLiteral("ss://aes-256-gcm:s3cret-pass@ss.example.net:8388#SS")
        << QStringLiteral("ss_plain.json") << QStringList();
    QTest::newRow("ss Base64 user-info")
        << QStringLiteral("ss://YWVzLTEyOC1nY206YjY0LXBhc3M=@ss.example.net:8389#SS")
        << QStringLiteral("ss_base64.json")
        << QStringList{QStringLiteral("SS Base64 解码成功: method=aes-128-gcm, password=***")};
    QTest::newRow("ss 2022, two keys joined by a colon, url-safe Base64")
        << QStringLiteral("ss://MjAyMi1ibGFrZTMtYWVzLTEyOC1nY206WTJoaGJtZGxMVzFsTFhObGNuWmxjZz09Om"
                          "RYTmxjaTFyWlhrdE1USXpOQT09@ss.example.net:8390#SS2022")
        << QStringLiteral("ss_2022.json")
        << QStringList{
               QStringLiteral("SS Base64 解码成功: method=2022-blake3-aes-128-gcm, password=***")};
}

void TestXrayConfigBuilder::wholeDocuments()
{
    QFETCH(QString, link);
    QFETCH(QString, expectedFile);
    QFETCH(QStringList, expectedLines);

    const auto expected = readExpected(expectedFile);
    QVERIFY2(expected, qPrintable(QStringLiteral("cannot read ") + expectedFile));

    XrayLog log;
    const auto document = m_builder._generateXrayConfig(nodeFor(link));
    QCOMPARE(log.lines(), expectedLines);
    QVERIFY(document);
    if (compact(*document) != compact(*expected))
        qWarning().noquote() << "built:" << QString::fromStdString(document->dump(2));
    QCOMPARE(compact(*document), compact(*expected));
}

void TestXrayConfigBuilder::fieldValues_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("pointer");
    QTest::addColumn<QString>("expected"); // JSON text; empty: the key must be absent

    const QString port = QStringLiteral("/outbounds/0/settings/vnext/0/port");
    const QString address = QStringLiteral("/outbounds/0/settings/vnext/0/address");
    const QString user = QStringLiteral("/outbounds/0/settings/vnext/0/users/0");
    const QString stream = QStringLiteral("/outbounds/0/streamSettings");
    const QString ws = stream + QStringLiteral("/wsSettings");
    const QString ssServer = QStringLiteral("/outbounds/0/settings/servers/0");

    QTest::newRow("vmess port text 8443")
        << vmessLink(R"({"add":"a.example","port":"8443","id":"u"})") << port
        << QStringLiteral("8443");
    QTest::newRow("vmess port number") << vmessLink(R"({"add":"a.example","port":2053,"id":"u"})")
                                       << port << QStringLiteral("2053");
    QTest::newRow("vmess port abc") << vmessLink(R"({"add":"a.example","port":"abc","id":"u"})")
                                    << port << QStringLiteral("443");
    QTest::newRow("vmess port absent")
        << vmessLink(R"({"add":"a.example","id":"u"})") << port << QStringLiteral("443");
    QTest::newRow("vmess aid text 0 stays text")
        << vmessLink(R"({"add":"a.example","id":"u","aid":"0"})") << user
        << QStringLiteral(
               R"({"id":"u","alterId":"0","email":"user@velmora.local","security":"auto"})");
    QTest::newRow("vmess aid absent is number 0, scy kept")
        << vmessLink(R"({"add":"a.example","id":"u","scy":"aes-128-gcm"})") << user
        << QStringLiteral(
               R"({"id":"u","alterId":0,"email":"user@velmora.local","security":"aes-128-gcm"})");
    QTest::newRow("vmess without tls: no tlsSettings")
        << vmessLink(R"({"add":"a.example","id":"u","net":"tcp","tls":""})") << stream
        << QStringLiteral(R"({"network":"tcp","security":""})");
    QTest::newRow("vmess tls with empty sni keeps it empty")
        << vmessLink(R"({"add":"a.example","id":"u","tls":"tls","sni":""})")
        << stream + QStringLiteral("/tlsSettings")
        << QStringLiteral(R"({"serverName":"","allowInsecure":false})");
    QTest::newRow("vmess ws without host and add: no headers") << vmessLink(
        R"({"id":"u","net":"ws","path":"/p"})") << ws << QStringLiteral(R"({"path":"/p"})");
    QTest::newRow("vmess without add: empty address")
        << vmessLink(R"({"id":"u","net":"ws","path":"/p"})") << address << QStringLiteral(R"("")");
    QTest::newRow("vmess null host and path count as absent")
        << vmessLink(R"({"add":"a.example","id":"u","net":"ws","host":null,"path":null})") << ws
        << QStringLiteral(R"({"path":"/","headers":{"Host":"a.example"}})");
    QTest::newRow("vmess http") << vmessLink(
        R"({"add":"a.example","id":"u","net":"http","host":"h.example"})")
                                << stream + QStringLiteral("/httpSettings")
                                << QStringLiteral(R"({"host":["h.example"],"path":"/"})");
    QTest::newRow("vmess quic")
        << vmessLink(R"({"add":"a.example","id":"u","net":"quic","host":"aes-128-gcm","path":"k"})")
        << stream + QStringLiteral("/quicSettings")
        << QStringLiteral(R"({"security":"aes-128-gcm","key":"k","header":{"type":"none"}})");

    QTest::newRow("vless ws without path")
        << vless(QStringLiteral("ws.example.net:443?type=ws")) << ws
        << QStringLiteral(R"({"path":"/","headers":{"Host":"ws.example.net"}})");
    QTest::newRow("vless without port")
        << vless(QStringLiteral("noport.example.net?type=tcp")) << port << QStringLiteral("0");
    QTest::newRow("vless IPv6 host without brackets")
        << vless(QStringLiteral("[2001:db8::1]:443?type=tcp")) << address
        << QStringLiteral(R"("2001:db8::1")");
    QTest::newRow("vless absent security is none")
        << vless(QStringLiteral("h.example:443")) << stream
        << QStringLiteral(R"({"network":"tcp","security":"none"})");
    QTest::newRow("vless unknown security passed on, no tlsSettings")
        << vless(QStringLiteral("h.example:443?security=xtls")) << stream
        << QStringLiteral(R"({"network":"tcp","security":"xtls"})");
    QTest::newRow("vless tls without sni uses the host")
        << vless(QStringLiteral("h.example:443?security=tls"))
        << stream + QStringLiteral("/tlsSettings")
        << QStringLiteral(R"({"serverName":"h.example","allowInsecure":false})");
    QTest::newRow("vless reality over grpc: no realitySettings")
        << vless(QStringLiteral("h.example:443?security=reality&type=grpc&pbk=k")) << stream
        << QStringLiteral(R"({"network":"grpc","security":"reality"})");
    QTest::newRow("vless reality defaults")
        << vless(QStringLiteral("h.example:443?security=reality&type=tcp"))
        << stream + QStringLiteral("/realitySettings")
        << QStringLiteral(
               R"({"serverName":"h.example","fingerprint":"chrome","publicKey":"","shortId":"","spiderX":"/"})");
    QTest::newRow("vless http") << vless(QStringLiteral("h.example:443?type=http&path=%2Fh"))
                                << stream + QStringLiteral("/httpSettings")
                                << QStringLiteral(R"({"host":["h.example"],"path":"/h"})");
    QTest::newRow("vless quic without host and path")
        << vless(QStringLiteral("h.example:443?type=quic"))
        << stream + QStringLiteral("/quicSettings")
        << QStringLiteral(R"({"security":"","key":"","header":{"type":"none"}})");
    QTest::newRow("vless query: + and %20 are spaces, %2B is a plus")
        << vless(QStringLiteral("h.example:443?type=ws&path=%2Fa+b%20c%2Bd")) << ws
        << QStringLiteral(R"({"path":"/a b c+d","headers":{"Host":"h.example"}})");
    QTest::newRow("vless id is the first piece of the user-info, flow absent is empty")
        << QStringLiteral("vless://id-part:ignored@h.example:443") << user
        << QStringLiteral(R"({"id":"id-part","encryption":"none","flow":""})");

    QTest::newRow("ss unpadded Base64 completed; old misspelt method renamed")
        << QStringLiteral("ss://Y2hhMjAtaWV0Zi1wb2x5MTMwNTpwdw@ss.example.net:8388") << ssServer
        << QStringLiteral(
               R"({"address":"ss.example.net","port":8388,"method":"chacha20-poly1305","password":"pw","ota":false,"level":1})");
    QTest::newRow("ss plain form keeps the misspelt method")
        << QStringLiteral("ss://cha20-ietf-poly1305:pw@ss.example.net:8388")
        << ssServer + QStringLiteral("/method") << QStringLiteral(R"("cha20-ietf-poly1305")");
    QTest::newRow("ss three plain pieces: password is all after the first colon")
        << QStringLiteral("ss://2022-blake3-aes-128-gcm:a2V5MQ==:a2V5Mg==@ss.example.net:8388")
        << ssServer
        << QStringLiteral(
               R"({"address":"ss.example.net","port":8388,"method":"2022-blake3-aes-128-gcm","password":"a2V5MQ==:a2V5Mg==","ota":false,"level":1})");
    QTest::newRow("ss decoded text without colon is the method")
        << QStringLiteral("ss://YWVzLTI1Ni1nY20=@ss.example.net:8388") << ssServer
        << QStringLiteral(
               R"({"address":"ss.example.net","port":8388,"method":"aes-256-gcm","password":"","ota":false,"level":1})");
    QTest::newRow("ss plain user-info kept verbatim, no percent-decoding")
        << QStringLiteral("ss://aes-256-gcm:p%40ss@ss.example.net:8388")
        << ssServer + QStringLiteral("/password") << QStringLiteral(R"("p%40ss")");
    QTest::newRow("ss unescaped @ in the password: the last @ ends the user-info")
        << QStringLiteral("ss://aes-256-gcm:p@ss@ss.example.net:8388") << ssServer
        << QStringLiteral(
               R"({"address":"ss.example.net","port":8388,"method":"aes-256-gcm","password":"p@ss","ota":false,"level":1})");
}

void TestXrayConfigBuilder::fieldValues()
{
    QFETCH(QString, link);
    QFETCH(QString, pointer);
    QFETCH(QString, expected);

    const auto document = m_builder._generateXrayConfig(nodeFor(link));
    QVERIFY(document);
    const OrderedJson::json_pointer at(pointer.toStdString());
    if (expected.isEmpty()) {
        QVERIFY2(!document->contains(at), qPrintable(compact(*document)));
        return;
    }
    QVERIFY2(document->contains(at), qPrintable(compact(*document)));
    QCOMPARE(compact(document->at(at)), compact(OrderedJson::parse(expected.toStdString())));
}

void TestXrayConfigBuilder::unreadableLinks_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("expectedLine");
    QTest::addColumn<bool>("wholeLine"); // else the line must start with expectedLine
    QTest::addColumn<QString>("secret"); // must appear in no line

    const auto vmessFailure = QStringLiteral("解析Vmess配置失败: ");
    const auto vlessFailure = QStringLiteral("解析Vless配置失败: ");
    const auto ssFailure = QStringLiteral("解析Shadowsocks配置失败: ");
    const auto ssBase64Failure = QStringLiteral("解析 SS Base64 用户信息失败: ");
    const auto unsupported = QStringLiteral("不支持的协议: ");

    QTest::newRow("vmess Base64 without its padding")
        << withoutPadding(vmessLink(R"({"add":"a.example","id":"9d1c-secret"})")) << vmessFailure
        << false << QStringLiteral("9d1c-secret");
    QTest::newRow("vmess payload not JSON")
        << vmessPayload("9d1c-secret") << vmessFailure << false << QStringLiteral("9d1c-secret");
    QTest::newRow("vmess JSON array") << vmessLink(R"(["9d1c-secret"])") << vmessFailure << false
                                      << QStringLiteral("9d1c-secret");
    QTest::newRow("vmess bytes not UTF-8")
        << vmessPayload("{\"id\":\"\xff\"}") << vmessFailure << false << QString();
    QTest::newRow("vmess nested too deep") << vmessPayload(deeplyNestedVmess()) << vmessFailure
                                           << false << QStringLiteral("9d1c-secret");
    QTest::newRow("vless port out of range")
        << vless(QStringLiteral("h.example:99999?type=tcp")) << vlessFailure << false << kUuid;
    QTest::newRow("vless port not a number")
        << vless(QStringLiteral("h.example:abc")) << vlessFailure << false << kUuid;
    // QUrl reads the digits into 64 bits that wrap: 2^64 + 443 would connect to port 443.
    QTest::newRow("vless port 2^64 + 443")
        << vless(QStringLiteral("h.example:18446744073709552059?type=tcp")) << vlessFailure << false
        << kUuid;
    QTest::newRow("vless port 2^64") << vless(QStringLiteral("h.example:18446744073709551616"))
                                     << vlessFailure << false << kUuid;
    QTest::newRow("vless IPv6 host, port 2^64 + 443")
        << vless(QStringLiteral("[2001:db8::1]:18446744073709552059")) << vlessFailure << false
        << kUuid;
    QTest::newRow("ss port 2^64 + 8388")
        << QStringLiteral("ss://aes-256-gcm:hunter2pw@ss.example.net:18446744073709560004")
        << ssFailure << false << QStringLiteral("hunter2pw");
    QTest::newRow("vless broken percent escape in the query")
        << vless(QStringLiteral("h.example:443?path=%zz")) << vlessFailure << false << kUuid;
    QTest::newRow("vless query escape not UTF-8")
        << vless(QStringLiteral("h.example:443?path=%ff")) << vlessFailure << false << kUuid;
    QTest::newRow("ss user-info not Base64")
        << QStringLiteral("ss://hunter2*secret@ss.example.net:8388") << ssBase64Failure << false
        << QStringLiteral("hunter2");
    QTest::newRow("ss Base64 user-info not UTF-8") << QStringLiteral("ss://")
            + QString::fromLatin1(
                QByteArray("aes:\xff\xfe").toBase64(QByteArray::Base64UrlEncoding))
            + QStringLiteral("@ss.example.net:8388")
                                                   << ssBase64Failure << false << QString();
    QTest::newRow("ss host with a space")
        << QStringLiteral("ss://aes-256-gcm:hunter2pw@bad host:8388") << ssFailure << false
        << QStringLiteral("hunter2pw");
    QTest::newRow("capital scheme") << QStringLiteral("VLESS://") + kUuid + QStringLiteral("@h:1")
                                    << unsupported + QStringLiteral("VLESS") << true << kUuid;
    QTest::newRow("trojan") << QStringLiteral("trojan://hunter2pw@h.example:443")
                            << unsupported + QStringLiteral("trojan") << true
                            << QStringLiteral("hunter2pw");
    QTest::newRow("no scheme at all: masked")
        << kUuid + QStringLiteral("@h.example:443") << unsupported + QStringLiteral("***") << true
        << kUuid;
    QTest::newRow("text before :// that is no scheme: masked")
        << QStringLiteral("hunter2pw@h.example?x=a://b") << unsupported + QStringLiteral("***")
        << true << QStringLiteral("hunter2pw");
    QTest::newRow("empty link") << QString() << unsupported << true << QString();
}

void TestXrayConfigBuilder::unreadableLinks()
{
    QFETCH(QString, link);
    QFETCH(QString, expectedLine);
    QFETCH(bool, wholeLine);
    QFETCH(QString, secret);

    XrayLog log;
    const auto document = m_builder._generateXrayConfig(nodeFor(link));
    QVERIFY(!document);
    QCOMPARE(log.lines().size(), 1);
    const QString line = log.lines().constFirst();
    if (wholeLine)
        QCOMPARE(line, expectedLine);
    else
        QVERIFY2(
            line.startsWith(expectedLine) && line.size() > expectedLine.size(), qPrintable(line));
    if (!secret.isEmpty())
        QVERIFY2(!line.contains(secret), qPrintable(line));
}

void TestXrayConfigBuilder::cleanStep_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");

    QTest::newRow("nulls removed at every depth, order kept")
        << QStringLiteral(R"({"a":1,"b":null,"c":{"d":null,"e":2},"f":3})")
        << QStringLiteral(R"({"a":1,"c":{"e":2},"f":3})");
    QTest::newRow("maps emptied by the clean go too, cascading")
        << QStringLiteral(R"({"a":{"b":{"c":null}},"k":1})") << QStringLiteral(R"({"k":1})");
    QTest::newRow("an empty map goes, an empty list stays")
        << QStringLiteral(R"({"a":{},"b":[]})") << QStringLiteral(R"({"b":[]})");
    QTest::newRow("maps in lists are cleaned but stay, nulls in lists stay")
        << QStringLiteral(R"({"l":[{"x":null},null,{"y":{"z":null},"w":1}]})")
        << QStringLiteral(R"({"l":[{},null,{"w":1}]})");
    QTest::newRow("false, zero and empty text are values")
        << QStringLiteral(R"({"a":false,"b":0,"c":"","d":-1})")
        << QStringLiteral(R"({"a":false,"b":0,"c":"","d":-1})");
}

void TestXrayConfigBuilder::cleanStep()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);

    auto document = OrderedJson::parse(input.toStdString());
    XrayConfigBuilder::_cleanConfig(document);
    QCOMPARE(compact(document), compact(OrderedJson::parse(expected.toStdString())));
}

void TestXrayConfigBuilder::latencyDocumentKeepsEverythingButInbounds()
{
    const auto document = m_builder._generateXrayConfig(
        nodeFor(QStringLiteral("ss://aes-256-gcm:s3cret-pass@ss.example.net:8388#SS")));
    QVERIFY(document);
    const auto expected = readExpected(QStringLiteral("ss_plain_latency.json"));
    QVERIFY(expected);

    const auto testDocument = XrayConfigBuilder::_withTestInbounds(*document, 40001, 40002);
    QCOMPARE(compact(testDocument), compact(*expected));
}

void TestXrayConfigBuilder::fileContentIsCompactUtf8()
{
    const auto document = m_builder._generateXrayConfig(
        nodeFor(vmessLink(R"({"add":"a.example","id":"u","net":"ws","path":"/香港节点"})")));
    QVERIFY(document);

    const QByteArray content = XrayConfigBuilder::toFileContent(*document);
    QVERIFY(!content.contains('\n'));
    QVERIFY(!content.contains(": "));
    QVERIFY(!content.contains(", "));
    QVERIFY2(
        content.contains(QStringLiteral("\"path\":\"/香港节点\"").toUtf8()), content.constData());
    const auto reread = OrderedJson::parse(content.cbegin(), content.cend(), nullptr, false);
    QVERIFY(!reread.is_discarded());
    QCOMPARE(compact(reread), compact(*document));
}

QTEST_GUILESS_MAIN(TestXrayConfigBuilder)
#include "tst_xray_config_builder.moc"
