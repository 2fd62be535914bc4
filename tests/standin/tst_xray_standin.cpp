#include "client_documents.h"
#include "client_link_document.h"
#include "support/proxy_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

using ClientDocuments::Json;
using Kind = ProxyServer::Kind;
using Security = ProxyServer::Security;
using Network = ProxyServer::Network;

// Test columns travel as QVariant, so types of our own in addColumn and QFETCH are declared as
// metatypes.
Q_DECLARE_METATYPE(ProxyServer::Options)
Q_DECLARE_METATYPE(ProxyServer::Kind)

namespace {

// Whether `pid` still runs (a zombie has ended; only its parent has not looked yet).
bool processAlive(qint64 pid)
{
    // Opening fails once the process is gone and its parent has collected it, which counts as
    // ended. An id of 0 means that no v2ray was seen yet.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The line reads like "123 (name) S 1". The name may itself contain spaces or brackets, so the
    // last closing bracket marks its end, and the state letter follows two characters later.
    const qsizetype close = line.lastIndexOf(')');
    // A line too short to hold a state counts as ended.
    const char state = close > 0 && close + 2 < line.size() ? line.at(close + 2) : 'X';
    return state != 'Z' && state != 'X';
}

/// The stand-in as a child of the test, ended by its own id when the test is done with it. Its
/// output (and v2ray's) goes to a file: a pipe that closes with the test's end of it would kill
/// v2ray by SIGPIPE and hide whether it ends for the right reason.
class StandinProcess
{
public:
    StandinProcess()
    {
        // setProcessEnvironment() replaces the whole environment, so the variable is added to a
        // copy of the test's own.
        auto environment = QProcessEnvironment::systemEnvironment();
        // The Go core trusts the test CA only through this variable (TLS nodes).
        environment.insert(QStringLiteral("SSL_CERT_FILE"), ProxyFixture::caCertificatePath());
        m_process.setProcessEnvironment(environment);
        // Error output goes to the same file, so output() shows messages from either channel.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setStandardOutputFile(outputPath());
    }

    ~StandinProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
        // A failed test may leave the v2ray it started behind; end that one by its id.
        QFile command(QStringLiteral("/proc/%1/cmdline").arg(m_v2rayPid));
        // The id may belong to another process by now, so the command line has to mention v2ray
        // before the signal goes out. An id of 0 stops at processAlive(); kill() with 0 would
        // signal the test's own process group.
        if (processAlive(m_v2rayPid) && command.open(QIODevice::ReadOnly)
            && command.readAll().contains("v2ray"))
            ::kill(static_cast<pid_t>(m_v2rayPid), SIGKILL);
    }

    /// Runs `program` instead of the stand-in (a shell that starts it, say).
    void start(
        const QStringList &arguments, const QString &program = ProxyFixture::xrayStandinPath())
    {
        // Does not wait for the start. If the program cannot be started, waitForV2ray() sees that
        // it is not running and returns false.
        m_process.start(program, arguments);
    }

    /// Waits for the line that names v2ray's process id and the private folder.
    [[nodiscard]] bool waitForV2ray(int timeoutMs = 5000)
    {
        // The folder is read up to the first white space, so its path must not contain any.
        static const QRegularExpression line(QStringLiteral("v2ray pid (\\d+) runs in (\\S+)"));
        const QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            const auto match = line.match(output());
            if (match.hasMatch()) {
                m_v2rayPid = match.captured(1).toLongLong();
                m_folder = match.captured(2);
                return true;
            }
            if (m_process.state() == QProcess::NotRunning)
                return false;
            // Runs the event loop while waiting, which is also how QProcess notices that the child
            // has ended.
            QTest::qWait(50);
        }
        return false;
    }

    // The state is checked first because waitForFinished() returns false for a process that has
    // already ended.
    [[nodiscard]] bool waitForExit(int timeoutMs = 10000)
    {
        return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(timeoutMs);
    }

    // Reads the file from the beginning on each call, while the child runs as well as after its
    // end. A file that cannot be opened gives an empty text.
    QString output() const
    {
        QFile file(outputPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
    }

    QProcess &process() { return m_process; }
    // Stays 0, and folder() stays empty, until waitForV2ray() has returned true.
    qint64 v2rayPid() const { return m_v2rayPid; }
    QString folder() const { return m_folder; }

private:
    QString outputPath() const { return m_outputFolder.filePath(QStringLiteral("output.txt")); }

    // Declared before m_process, so it is destroyed after it: the folder with the output file is
    // still there while the process object goes away.
    QTemporaryDir m_outputFolder;
    QProcess m_process;
    qint64 m_v2rayPid = 0;
    QString m_folder;
};

// Plain copies of what a test needs, because the network reply is gone when get() returns. A
// status of 0 means that no HTTP answer arrived.
struct Reply
{
    int status = 0;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorString;
    QList<QSslError> sslErrors;
};

enum class Via { HttpProxy, Socks5 };

QNetworkProxy proxyAt(Via via, quint16 port)
{
    if (via == Via::HttpProxy)
        return QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), port);
    // The host name has to reach the proxy unresolved, or the routing rules for names would have
    // nothing to match.
    QNetworkProxy proxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"), port);
    // Remote DNS: the target name resolves only inside the proxy server.
    proxy.setCapabilities(
        QNetworkProxy::TunnelingCapability | QNetworkProxy::HostNameLookupCapability);
    return proxy;
}

// Blocks the test until the request has ended, running the event loop meanwhile. Failures come
// back in the result and are not reported here, so a test may also expect one.
Reply get(const QUrl &url, const QNetworkProxy &proxy, int timeoutMs = 15000)
{
    // A new manager for each request keeps an open connection through one proxy from being reused
    // for the next.
    QNetworkAccessManager manager;
    manager.setProxy(proxy);
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs);
    if (url.scheme() == QStringLiteral("https")) {
        // Only the test CA: the probe's certificate must verify against it.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // Replaces the system's certificates instead of adding to them, so a certificate from
        // another authority would not pass.
        tls.setCaCertificates(QSslCertificate::fromPath(ProxyFixture::caCertificatePath()));
        request.setSslConfiguration(tls);
    }
    // Declared after the manager, so the reply is destroyed first and the manager does not delete
    // it a second time.
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    Reply result;
    // Only records the errors. ignoreSslErrors() is not called, so a certificate that does not
    // verify still fails the request.
    QObject::connect(reply.get(), &QNetworkReply::sslErrors,
        [&result](const QList<QSslError> &errors) { result.sslErrors += errors; });
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    // Waits two seconds longer than the request's own timeout. A stalled transfer can thus end
    // with the network layer's error, and "no answer" is left for a reply that never finishes.
    if (!reply->isFinished() && !finished.wait(timeoutMs + 2000)) {
        result.error = QNetworkReply::TimeoutError;
        result.errorString = QStringLiteral("no answer");
        return result;
    }
    // Without a status line the attribute is invalid, and toInt() turns it into 0.
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    result.error = reply->error();
    result.errorString = reply->errorString();
    return result;
}

QString describe(const Reply &reply)
{
    return QStringLiteral("status %1, error %2 (%3)")
        .arg(reply.status)
        .arg(reply.error)
        .arg(reply.errorString);
}

} // namespace

// Stands outside the unnamed namespace because the macro specialises a Qt template, which has to
// happen at global scope.
Q_DECLARE_METATYPE(Via)

class TestXrayStandin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void commandLine_data();
    void commandLine();
    void refusesDocuments_data();
    void refusesDocuments();
    void endsWithV2rayWhenV2rayRefusesTheDocument();
    void failsToStartOnABusyMixedPort();

    void carriesTrafficThroughTheNode_data();
    void carriesTrafficThroughTheNode();
    void panelShapedVmessLinkCarriesTraffic_data();
    void panelShapedVmessLinkCarriesTraffic();
    void routesPrivateTargetsDirectly_data();
    void routesPrivateTargetsDirectly();
    void runsTheLatencyDocumentAsWritten_data();
    void runsTheLatencyDocumentAsWritten();

    void stopsOnSignal_data();
    void stopsOnSignal();
    void v2rayDiesWithAKilledStandin();
    void standinEndsWhenItsParentDies();

    void shareLinksNameTheServer_data();
    void shareLinksNameTheServer();

private:
    QString writeDocument(
        const Json &document, const QString &fileName = QStringLiteral("xray_config.json"));

    // Replaced in init(), which Qt Test calls before each row. Deleting the old object removes the
    // previous row's folder, so rows cannot see each other's files.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestXrayStandin::initTestCase()
{
    if (ProxyFixture::v2rayPath().isEmpty())
        QSKIP("v2ray is not installed (Debian package v2ray)");
    QVERIFY2(QFileInfo(ProxyFixture::xrayStandinPath()).isExecutable(),
        qPrintable(ProxyFixture::xrayStandinPath()));
}

void TestXrayStandin::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// Writes compact JSON in the document's key order into this row's folder. The file is closed on
// return, so a child started with the path finds it complete. An empty path means that it could
// not be opened.
QString TestXrayStandin::writeDocument(const Json &document, const QString &fileName)
{
    const QString path = m_dir->filePath(fileName);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write(QByteArray::fromStdString(document.dump()));
    return path;
}

void TestXrayStandin::commandLine_data()
{
    // A wrong command line ends with 23, the same code as a refused document.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("printed");

    QTest::newRow("version") << QStringList{QStringLiteral("version")} << 0
                             << QStringLiteral("stand-in");
    QTest::newRow("-version") << QStringList{QStringLiteral("-version")} << 0
                              << QStringLiteral("over v2ray");
    QTest::newRow("nothing") << QStringList{} << 23 << QStringLiteral("usage");
    // The files named here and in the next row do not exist. The arguments have to be rejected
    // before anything is read, or the message would be about the file.
    QTest::newRow("short flag") << QStringList{QStringLiteral("-c"), QStringLiteral("a.json")} << 23
                                << QStringLiteral("usage");
    QTest::newRow("two files") << QStringList{QStringLiteral("-config"), QStringLiteral("a.json"),
        QStringLiteral("b.json")}
                               << 23 << QStringLiteral("usage");
}

void TestXrayStandin::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, printed);

    StandinProcess standin;
    standin.start(arguments);
    QVERIFY(standin.waitForExit());
    const QString output = standin.output();
    // Comes before the exit code, which means nothing if the process was ended by a signal.
    QCOMPARE(standin.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(standin.process().exitCode(), exitCode);
    QVERIFY2(output.contains(printed), qPrintable(output));
    // trimmed() removes the final line break, so a line break that is still there would mean a
    // second line.
    QCOMPARE(output.trimmed().count(u'\n'), 0); // one line
}

void TestXrayStandin::refusesDocuments_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");

    // Never started: only its share-link parameters are used.
    const ProxyServer node({Kind::Vless, Security::Tls});
    const Json good
        = ClientDocuments::document(node, Json::array({ClientDocuments::mixedInbound(10808)}));

    // Works on a copy, as the later rows still need `good` unchanged.
    Json reality = good;
    reality["outbounds"][0]["streamSettings"]["security"] = "reality";
    reality["outbounds"][0]["streamSettings"]["realitySettings"]
        = {{"serverName", "node.example.net"}, {"fingerprint", "chrome"}, {"publicKey", "k"},
            {"shortId", ""}, {"spiderX", "/"}};
    QTest::newRow("reality") << QStringLiteral("xray_config.json")
                             << QByteArray::fromStdString(reality.dump())
                             << QStringLiteral("\"reality\" is not supported by v2ray");
    QTest::newRow("not .json") << QStringLiteral("xray_config.yaml")
                               << QByteArray::fromStdString(good.dump())
                               << QStringLiteral("expected .json");
    // Without its closing brace the text is no longer complete JSON.
    QTest::newRow("not JSON") << QStringLiteral("xray_config.json")
                              << QByteArray::fromStdString(good.dump()).chopped(1)
                              << QStringLiteral("not valid JSON");
}

void TestXrayStandin::refusesDocuments()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);

    const QString path = m_dir->filePath(fileName);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    // Closes the file before the child starts, so that it cannot read a partly written one.
    file.close();

    StandinProcess standin;
    standin.start({QStringLiteral("-config"), path});
    QVERIFY(standin.waitForExit());
    const QString output = standin.output();
    QCOMPARE(standin.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(standin.process().exitCode(), 23);
    QVERIFY2(output.contains(reason), qPrintable(output));
    QVERIFY2(!output.contains(QStringLiteral("v2ray pid")), qPrintable(output));
}

void TestXrayStandin::endsWithV2rayWhenV2rayRefusesTheDocument()
{
    // Xray knows the grpc transport; v2ray 4.34 refuses it, and the stand-in passes it on as is.
    const ProxyServer node({Kind::Vless});
    // The node is not started here. Only its parameters go into the document, since v2ray gives up
    // before it would connect.
    Json document = ClientDocuments::document(
        node, Json::array({ClientDocuments::mixedInbound(ProxyFixture::freeLoopbackPort())}));
    document["outbounds"][0]["streamSettings"]["network"] = "grpc";

    StandinProcess standin;
    standin.start({QStringLiteral("-config"), writeDocument(document)});
    QVERIFY2(standin.waitForV2ray(), qPrintable(standin.output()));
    QVERIFY(standin.waitForExit());
    const QString output = standin.output();
    QVERIFY2(
        output.contains(QStringLiteral("unknown transport protocol: grpc")), qPrintable(output));
    QCOMPARE(standin.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(standin.process().exitCode(), 23);
    // The private folder has to go on this path too, not only after a stop by signal.
    QVERIFY2(!QFileInfo::exists(standin.folder()), qPrintable(standin.folder()));
}

void TestXrayStandin::failsToStartOnABusyMixedPort()
{
    // Port 0 lets the system choose a free port, and this server keeps it occupied until the test
    // ends.
    QTcpServer occupant;
    QVERIFY(occupant.listen(QHostAddress::LocalHost, 0));
    const ProxyServer node({Kind::Vmess});

    StandinProcess standin;
    standin.start({QStringLiteral("-config"),
        writeDocument(ClientDocuments::document(
            node, Json::array({ClientDocuments::mixedInbound(occupant.serverPort())})))});
    QVERIFY(standin.waitForExit());
    const QString output = standin.output();
    // Like Xray: a document it accepts but whose inbound cannot open ends with -1, not 23.
    QCOMPARE(standin.process().exitStatus(), QProcess::NormalExit);
    // The system passes on only the low eight bits of an exit code, so -1 arrives as 255.
    QCOMPARE(standin.process().exitCode(), 255);
    QVERIFY2(output.contains(
                 QStringLiteral("failed to listen on 127.0.0.1:%1").arg(occupant.serverPort())),
        qPrintable(output));
    // The mixed port is opened before v2ray starts, so a failure leaves no v2ray process to end.
    QVERIFY2(!output.contains(QStringLiteral("v2ray pid")), qPrintable(output));
}

void TestXrayStandin::carriesTrafficThroughTheNode_data()
{
    QTest::addColumn<ProxyServer::Options>("node");
    QTest::addColumn<Via>("via");
    QTest::addColumn<int>("bodyBytes"); // 0: the target's own short body

    const Via http = Via::HttpProxy;
    const Via socks = Via::Socks5;
    QTest::newRow("vmess, http proxy") << ProxyServer::Options{Kind::Vmess} << http << 0;
    QTest::newRow("vmess, socks5") << ProxyServer::Options{Kind::Vmess} << socks << 0;
    QTest::newRow("vless, http proxy") << ProxyServer::Options{Kind::Vless} << http << 0;
    QTest::newRow("vless, socks5") << ProxyServer::Options{Kind::Vless} << socks << 0;
    QTest::newRow("shadowsocks, http proxy")
        << ProxyServer::Options{Kind::Shadowsocks} << http << 0;
    QTest::newRow("shadowsocks, socks5") << ProxyServer::Options{Kind::Shadowsocks} << socks << 0;
    // The cipher is the fourth member, so the defaults before it have to be written out.
    QTest::newRow("shadowsocks chacha20, socks5") << ProxyServer::Options{Kind::Shadowsocks,
        Security::None, Network::Tcp, QStringLiteral("chacha20-ietf-poly1305")}
                                                  << socks << 0;
    QTest::newRow("vless tls ws, socks5")
        << ProxyServer::Options{Kind::Vless, Security::Tls, Network::Ws} << socks << 0;
    QTest::newRow("vmess tls, http proxy")
        << ProxyServer::Options{Kind::Vmess, Security::Tls} << http << 0;
    // Megabytes keep the router's buffers full: nothing may be lost or reordered on the way.
    QTest::newRow("8 MB, http proxy") << ProxyServer::Options{Kind::Vmess} << http << (8 << 20);
    // 8 << 20 is 8,388,608 bytes.
    QTest::newRow("8 MB, socks5") << ProxyServer::Options{Kind::Vmess} << socks << (8 << 20);
}

void TestXrayStandin::carriesTrafficThroughTheNode()
{
    QFETCH(ProxyServer::Options, node);
    QFETCH(Via, via);
    QFETCH(int, bodyBytes);

    ProxyServer server(node);
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    TargetServer target;
    QVERIFY(target.start());
    if (bodyBytes > 0) {
        QByteArray body(bodyBytes, Qt::Uninitialized);
        // Neighbouring bytes differ: positions 0, 1 and 2 give 0, 221 and 187. For position 1 that
        // is 7919 >> 3 = 989, of which the low eight bits remain. At larger positions the product
        // exceeds 32 bits, which is why it is computed unsigned, where wrapping is well defined.
        for (int i = 0; i < bodyBytes; ++i)
            body[i] = static_cast<char>((static_cast<quint32>(i) * 7919u) >> 3);
        target.setBody(body);
    }

    const quint16 mixedPort = ProxyFixture::freeLoopbackPort();
    StandinProcess standin;
    standin.start({QStringLiteral("-config"),
        writeDocument(ClientDocuments::document(
            server, Json::array({ClientDocuments::mixedInbound(mixedPort)})))});
    // The router takes connections before v2ray is up; the request must still get through.
    QVERIFY2(ProxyFixture::waitForPort(mixedPort), qPrintable(standin.output()));

    // The row's name becomes part of the path, so "vmess, socks5" asks for
    // "/standin/vmess,-socks5" and the recorded request can be told apart in a log.
    const QUrl url = target.url(QString::fromLatin1(ProxyFixture::kTargetHost),
        QStringLiteral("/standin/%1")
            .arg(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-')));
    const Reply reply = get(url, proxyAt(via, mixedPort));
    QVERIFY2(reply.error == QNetworkReply::NoError,
        qPrintable(describe(reply) + u'\n' + standin.output() + server.output()));
    QCOMPARE(reply.status, 200);
    // Compares the lengths first, so a cut-off body is reported with two numbers. The contents
    // then go through QVERIFY, which does not try to print megabytes.
    QCOMPARE(reply.body.size(), target.body().size());
    QVERIFY(reply.body == target.body());

    // Exactly one request may arrive; one that was repeated on the way would show here.
    QCOMPARE(target.requests().size(), 1);
    const TargetServer::Request request = target.requests().constFirst();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.path, url.path());
    // The header must still carry the name and port the client asked for, not the address of a
    // proxy.
    QCOMPARE(request.host,
        QByteArray(ProxyFixture::kTargetHost) + ':' + QByteArray::number(target.port()));
    // Shows that the request went through the node, which a correct reply alone does not prove.
    // The log entry may appear later than the reply, so the check is repeated for a while.
    QTRY_VERIFY2(server.accessLogContains(QStringLiteral("tcp:%1:%2")
                                              .arg(QLatin1String(ProxyFixture::kTargetHost))
                                              .arg(target.port())),
        qPrintable(server.accessLog()));
}

void TestXrayStandin::panelShapedVmessLinkCarriesTraffic_data()
{
    QTest::addColumn<ProxyServer::Options>("node");
    QTest::addColumn<Via>("via");

    QTest::newRow("vmess, http proxy") << ProxyServer::Options{Kind::Vmess} << Via::HttpProxy;
    QTest::newRow("vmess tls ws, socks5")
        << ProxyServer::Options{Kind::Vmess, Security::Tls, Network::Ws} << Via::Socks5;
}

void TestXrayStandin::panelShapedVmessLinkCarriesTraffic()
{
    QFETCH(ProxyServer::Options, node);
    QFETCH(Via, via);

    ProxyServer server(node);
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    TargetServer target;
    QVERIFY(target.start());

    // A real panel writes "port" and "aid" as texts; Xray takes that link as it is.
    const QString fixtureLink = server.shareLink(QStringLiteral("香港 01"));
    Json payload = Json::parse(
        QByteArray::fromBase64(fixtureLink.mid(8).toLatin1()).toStdString(), nullptr, false);
    QVERIFY(payload.is_object());
    // The fixture's link carries "aid" as a number, and the test is about texts. Both fields are
    // overwritten before the link is put together again.
    payload["port"] = std::to_string(server.port());
    payload["aid"] = "0";
    const QString link = QStringLiteral("vmess://")
        + QString::fromLatin1(QByteArray::fromStdString(payload.dump()).toBase64());

    // The file the client itself writes for that link, on a free port instead of 10808.
    const quint16 mixedPort = ProxyFixture::freeLoopbackPort();
    // Comes back empty if the client cannot read the link. The parse below then gives no object,
    // and the test stops there.
    const QByteArray content = clientConnectionFile(link, mixedPort);
    const Json document = Json::parse(content.toStdString(), nullptr, false);
    QVERIFY2(document.is_object(), content.constData());
    const Json::json_pointer alterId("/outbounds/0/settings/vnext/0/users/0/alterId");
    // contains() has to come first, because at() throws if the path is missing.
    QVERIFY2(document.contains(alterId) && document.at(alterId) == "0", content.constData());
    const QString path = m_dir->filePath(QStringLiteral("xray_config.json"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();

    StandinProcess standin;
    standin.start({QStringLiteral("-config"), path});
    QVERIFY2(ProxyFixture::waitForPort(mixedPort), qPrintable(standin.output()));

    const QUrl url = target.url(
        QString::fromLatin1(ProxyFixture::kTargetHost), QStringLiteral("/panel-shaped-vmess"));
    const Reply reply = get(url, proxyAt(via, mixedPort));
    QVERIFY2(reply.error == QNetworkReply::NoError,
        qPrintable(describe(reply) + u'\n' + standin.output() + server.output()));
    QCOMPARE(reply.status, 200);
    QVERIFY(reply.body == target.body());
    QCOMPARE(target.requests().size(), 1);
    QVERIFY2(standin.process().state() == QProcess::Running, qPrintable(standin.output()));
}

void TestXrayStandin::routesPrivateTargetsDirectly_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("host");
    // True means that the request must reach the target although the node is down; false means
    // that it must fail.
    QTest::addColumn<bool>("direct");

    // Our geoip.dat and geosite.dat decide these: the client's documents route "geoip:private"
    // (and, for Shadowsocks, "geosite:private") direct and everything else through the node.
    const Kind vmess = Kind::Vmess;
    const Kind shadowsocks = Kind::Shadowsocks;
    QTest::newRow("127.0.0.1") << vmess << QStringLiteral("127.0.0.1") << true;
    // The brackets are the URL form of an IPv6 address.
    QTest::newRow("::1") << vmess << QStringLiteral("[::1]") << true;
    QTest::newRow("10/8") << vmess << QStringLiteral("10.1.2.3") << true;
    QTest::newRow("last of 172.16/12") << vmess << QStringLiteral("172.31.255.254") << true;
    QTest::newRow("past 172.16/12") << vmess << QStringLiteral("172.32.0.1") << false;
    QTest::newRow("public address") << vmess << QStringLiteral("192.0.2.10") << false;
    QTest::newRow("target name") << vmess << QString::fromLatin1(ProxyFixture::kTargetHost)
                                 << false;
    // With the "AsIs" strategy names are not resolved for routing, so the address rule does not
    // match "localhost". The VMess document has no rule for names, and the request goes to the
    // node.
    QTest::newRow("localhost without a geosite rule")
        << vmess << QStringLiteral("localhost") << false;
    // The same name as above, but the Shadowsocks document also has the "geosite:private" rule, so
    // it goes direct.
    QTest::newRow("geosite: localhost") << shadowsocks << QStringLiteral("localhost") << true;
    QTest::newRow("geosite: a .lan name") << shadowsocks << QStringLiteral("printer.lan") << true;
    // A suffix rule, not a substring one.
    QTest::newRow("geosite: lan as a label elsewhere")
        << shadowsocks << QStringLiteral("lan.example.net") << false;
    QTest::newRow("geosite: target name")
        << shadowsocks << QString::fromLatin1(ProxyFixture::kTargetHost) << false;
}

void TestXrayStandin::routesPrivateTargetsDirectly()
{
    QFETCH(Kind, kind);
    QFETCH(QString, host);
    QFETCH(bool, direct);

    // A dead node: what reaches the target went "direct".
    ProxyServer server({kind});
    // Started once and stopped again, so that the document names a node port on which nothing
    // listens any more.
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    server.stop();
    // Confirms that the port is really closed. If it were open, the rows that expect a failure
    // would prove nothing.
    QVERIFY(!ProxyFixture::waitForPort(server.port(), 200));
    TargetServer target;
    QVERIFY(target.start());

    const quint16 mixedPort = ProxyFixture::freeLoopbackPort();
    Json document = ClientDocuments::document(
        server, Json::array({ClientDocuments::mixedInbound(mixedPort)}));
    // "direct" lands on the target whatever the address, so that no routing mistake can send a
    // packet off this machine.
    QVERIFY(document["outbounds"][1]["tag"] == "direct");
    document["outbounds"][1]["settings"]
        = {{"redirect", "127.0.0.1:" + std::to_string(target.port())}};
    StandinProcess standin;
    standin.start({QStringLiteral("-config"), writeDocument(document)});
    // The local port opens before v2ray is up, so waiting for the port alone would not show that
    // v2ray was started.
    QVERIFY2(standin.waitForV2ray(), qPrintable(standin.output()));
    QVERIFY(ProxyFixture::waitForPort(mixedPort));

    const QUrl url(QStringLiteral("http://%1:%2/direct").arg(host).arg(target.port()));
    // The proxy gets the host as written, so the test machine's own name lookup plays no part.
    const Reply reply = get(url, proxyAt(Via::HttpProxy, mixedPort));
    if (direct) {
        QVERIFY2(reply.error == QNetworkReply::NoError,
            qPrintable(describe(reply) + u'\n' + standin.output()));
        QCOMPARE(reply.status, 200);
        QCOMPARE(target.requests().size(), 1);
    } else {
        QVERIFY2(reply.error != QNetworkReply::NoError, qPrintable(describe(reply)));
        // The error alone could have other causes. An untouched target shows that the request was
        // not sent direct.
        QVERIFY(target.requests().isEmpty());
    }
}

void TestXrayStandin::runsTheLatencyDocumentAsWritten_data()
{
    QTest::addColumn<ProxyServer::Options>("node");

    QTest::newRow("vmess") << ProxyServer::Options{Kind::Vmess};
    QTest::newRow("vless tls") << ProxyServer::Options{Kind::Vless, Security::Tls};
    QTest::newRow("shadowsocks") << ProxyServer::Options{Kind::Shadowsocks};
}

void TestXrayStandin::runsTheLatencyDocumentAsWritten()
{
    QFETCH(ProxyServer::Options, node);

    ProxyServer server(node);
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    // The latency probe is an HTTPS request, so this server presents a certificate signed by the
    // test CA.
    TargetServer probe(TargetServer::Mode::Https);
    QVERIFY(probe.start());
    TargetServer target;
    QVERIFY(target.start());

    const quint16 httpPort = ProxyFixture::freeLoopbackPort();
    // The first port is not in use yet, so it is excluded explicitly; otherwise both inbounds
    // could get the same one.
    const quint16 socksPort = ProxyFixture::freeLoopbackPort({httpPort});
    const Json document
        = ClientDocuments::document(server, ClientDocuments::latencyInbounds(httpPort, socksPort));
    StandinProcess standin;
    standin.start({QStringLiteral("-config"), writeDocument(document)});
    QVERIFY2(standin.waitForV2ray(), qPrintable(standin.output()));

    // Nothing to translate but VMess's alterId: v2ray runs the document otherwise as written.
    QFile translated(standin.folder() + QStringLiteral("/config.json"));
    QVERIFY(translated.open(QIODevice::ReadOnly));
    // Parsing and dumping evens out white space, while a changed, added or moved key would still
    // show.
    QCOMPARE(QByteArray::fromStdString(Json::parse(translated.readAll().toStdString()).dump()),
        QByteArray::fromStdString(ClientDocuments::withoutAlterId(document).dump()));

    // This document has no mixed inbound, so v2ray opens these ports itself, possibly some time
    // after its process id was printed.
    QVERIFY(ProxyFixture::waitForPort(httpPort));
    const QUrl probeUrl
        = probe.url(QString::fromLatin1(ProxyFixture::kProbeHost), QStringLiteral("/generate_204"));
    const Reply reply = get(probeUrl, proxyAt(Via::HttpProxy, httpPort));
    QVERIFY2(reply.error == QNetworkReply::NoError,
        qPrintable(describe(reply) + u'\n' + standin.output() + server.output()));
    // The certificate verified through the proxy, so the TLS connection reached the probe server
    // itself and was not ended on the way.
    QVERIFY(reply.sslErrors.isEmpty());
    QCOMPARE(reply.status, 204);
    QCOMPARE(probe.requests().size(), 1);
    QCOMPARE(probe.requests().constFirst().path, QStringLiteral("/generate_204"));
    QTRY_VERIFY2(server.accessLogContains(QStringLiteral("tcp:%1:%2")
                                              .arg(QLatin1String(ProxyFixture::kProbeHost))
                                              .arg(probe.port())),
        qPrintable(server.accessLog()));

    QVERIFY(ProxyFixture::waitForPort(socksPort));
    // The SOCKS inbound has its own port and is used with a plain HTTP target, so each of the two
    // inbounds carries one request.
    const Reply viaSocks
        = get(target.url(QString::fromLatin1(ProxyFixture::kTargetHost), QStringLiteral("/socks")),
            proxyAt(Via::Socks5, socksPort));
    QVERIFY2(viaSocks.error == QNetworkReply::NoError, qPrintable(describe(viaSocks)));
    QCOMPARE(viaSocks.status, 200);
    QCOMPARE(target.requests().size(), 1);
}

// Both signals have to lead to the same orderly end, with exit code 0.
void TestXrayStandin::stopsOnSignal_data()
{
    QTest::addColumn<int>("signalNumber");

    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
}

void TestXrayStandin::stopsOnSignal()
{
    QFETCH(int, signalNumber);

    ProxyServer server({Kind::Vmess});
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    const quint16 mixedPort = ProxyFixture::freeLoopbackPort();
    const Json document = ClientDocuments::document(
        server, Json::array({ClientDocuments::mixedInbound(mixedPort)}));
    StandinProcess standin;
    standin.start({QStringLiteral("-config"), writeDocument(document)});
    QVERIFY2(standin.waitForV2ray(), qPrintable(standin.output()));
    QVERIFY(ProxyFixture::waitForPort(mixedPort));
    // Without this the later check that v2ray has ended could pass for a process that never ran.
    QVERIFY(processAlive(standin.v2rayPid()));

    // What v2ray runs: the mixed inbound split in two on private ports, VMess's alterId gone,
    // nothing else touched, readable by its owner only (it holds the node's credentials).
    const QString translatedPath = standin.folder() + QStringLiteral("/config.json");
    QFile translatedFile(translatedPath);
    QVERIFY(translatedFile.open(QIODevice::ReadOnly));
    const Json translated = Json::parse(translatedFile.readAll().toStdString());
    // Qt reports the rights of the current user in addition to those of the owner, so the user
    // flags are masked out. What remains must be read and write for the owner; a flag for the
    // group or others would fail.
    QCOMPARE(translatedFile.permissions() & ~(QFile::ReadUser | QFile::WriteUser),
        QFile::ReadOwner | QFile::WriteOwner);
    // Checked before the inbounds are accessed by index below.
    QVERIFY(translated["inbounds"].is_array() && translated["inbounds"].size() == 2);
    // Builds the expectation from the document that was handed in. The two private ports cannot be
    // predicted, so they are copied from the result; the whole text is then compared, and the
    // ports are checked separately below.
    Json expected = ClientDocuments::withoutAlterId(document);
    expected["inbounds"] = ClientDocuments::Json::array({document["inbounds"][0],
        {{"tag", "socks-http"}, {"port", translated["inbounds"][1]["port"]},
            {"listen", "127.0.0.1"}, {"protocol", "http"},
            {"sniffing", document["inbounds"][0]["sniffing"]},
            {"settings", {{"allowTransparent", false}}}}});
    expected["inbounds"][0]["port"] = translated["inbounds"][0]["port"];
    expected["inbounds"][0]["protocol"] = "socks";
    QCOMPARE(
        QByteArray::fromStdString(translated.dump()), QByteArray::fromStdString(expected.dump()));
    QVERIFY(translated["inbounds"][0]["port"] != translated["inbounds"][1]["port"]);
    QVERIFY(translated["inbounds"][0]["port"] != mixedPort);

    // QProcess can only send SIGTERM or SIGKILL by itself, so the signal goes out through the
    // system call.
    QCOMPARE(::kill(static_cast<pid_t>(standin.process().processId()), signalNumber), 0);
    QVERIFY(standin.waitForExit(5000));
    // A normal exit with code 0 shows that the signal was handled. A process simply ended by it
    // would count as crashed.
    QCOMPARE(standin.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(standin.process().exitCode(), 0);
    QVERIFY(!processAlive(standin.v2rayPid()));
    QVERIFY2(!QFileInfo::exists(standin.folder()), qPrintable(standin.folder()));
    // The port has to be free again, so that a client can start the core anew on the same one.
    QVERIFY(!ProxyFixture::waitForPort(mixedPort, 200));
}

void TestXrayStandin::v2rayDiesWithAKilledStandin()
{
    ProxyServer server({Kind::Vmess});
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    StandinProcess standin;
    standin.start({QStringLiteral("-config"),
        writeDocument(ClientDocuments::document(server,
            Json::array({ClientDocuments::mixedInbound(ProxyFixture::freeLoopbackPort())})))});
    QVERIFY2(standin.waitForV2ray(), qPrintable(standin.output()));
    QVERIFY(processAlive(standin.v2rayPid()));

    standin.process().kill(); // no chance to clean up: v2ray must go by itself
    QVERIFY(standin.waitForExit(5000));
    QTRY_VERIFY_WITH_TIMEOUT(!processAlive(standin.v2rayPid()), 5000);
    QDir(standin.folder()).removeRecursively();
}

void TestXrayStandin::standinEndsWhenItsParentDies()
{
    ProxyServer server({Kind::Vmess});
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    const QString path = writeDocument(ClientDocuments::document(
        server, Json::array({ClientDocuments::mixedInbound(ProxyFixture::freeLoopbackPort())})));

    // A shell plays the client that starts the core and then crashes.
    StandinProcess parent;
    parent.start(
        {QStringLiteral("-c"), QStringLiteral("\"$0\" -config \"$1\" & echo \"standin $!\"; wait"),
            ProxyFixture::xrayStandinPath(), path},
        QStringLiteral("/bin/sh"));
    QVERIFY2(parent.waitForV2ray(), qPrintable(parent.output()));
    const auto standinLine
        = QRegularExpression(QStringLiteral("standin (\\d+)")).match(parent.output());
    QVERIFY2(standinLine.hasMatch(), qPrintable(parent.output()));
    const qint64 standinPid = standinLine.captured(1).toLongLong();
    QVERIFY(processAlive(standinPid));
    QVERIFY(processAlive(parent.v2rayPid()));

    parent.process().kill();
    QVERIFY(parent.waitForExit(5000));
    QTRY_VERIFY_WITH_TIMEOUT(!processAlive(standinPid), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!processAlive(parent.v2rayPid()), 5000);
    // It went the orderly way: the private folder is gone too.
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(parent.folder()), 2000);
}

void TestXrayStandin::shareLinksNameTheServer_data()
{
    QTest::addColumn<ProxyServer::Options>("node");
    // The expected text is still encoded, and it also fixes the order of the parameters.
    QTest::addColumn<QString>("query"); // vless only

    QTest::newRow("vmess") << ProxyServer::Options{Kind::Vmess} << QString();
    QTest::newRow("vmess tls ws") << ProxyServer::Options{Kind::Vmess, Security::Tls, Network::Ws}
                                  << QString();
    // A node without TLS still names the parameter, with an empty value.
    QTest::newRow("vless") << ProxyServer::Options{Kind::Vless}
                           << QStringLiteral("encryption=none&security=&type=tcp");
    // The slash of the path appears as %2F, because the query is compared in its encoded form.
    QTest::newRow("vless tls ws")
        << ProxyServer::Options{Kind::Vless, Security::Tls, Network::Ws}
        << QStringLiteral("encryption=none&security=tls&type=ws&sni=node.example.net&path=%2Fws"
                          "&host=node.example.net");
    QTest::newRow("shadowsocks") << ProxyServer::Options{Kind::Shadowsocks} << QString();
    QTest::newRow("shadowsocks chacha20") << ProxyServer::Options{Kind::Shadowsocks, Security::None,
        Network::Tcp, QStringLiteral("chacha20-ietf-poly1305")}
                                          << QString();
}

void TestXrayStandin::shareLinksNameTheServer()
{
    QFETCH(ProxyServer::Options, node);
    QFETCH(QString, query);

    // Links must carry the running server's own port and credentials, in the forms panels use.
    ProxyServer server(node);
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    // Chinese characters, spaces and a vertical bar check that the name survives the encoding of
    // each kind of link.
    const QString name = QStringLiteral("香港 01 | test");
    const QString link = server.shareLink(name);

    if (node.kind == Kind::Vmess) {
        QVERIFY(link.startsWith(QStringLiteral("vmess://")));
        // A character that does not belong in Base64 makes the decoding return nothing, which then
        // fails as JSON instead of being passed over.
        const Json payload = Json::parse(
            QByteArray::fromBase64(link.mid(8).toLatin1(), QByteArray::AbortOnBase64DecodingErrors)
                .toStdString(),
            nullptr, false);
        QVERIFY2(payload.is_object(), qPrintable(link));
        QVERIFY(payload["ps"] == name.toStdString());
        QVERIFY(payload["add"] == "127.0.0.1");
        QVERIFY(payload["port"] == std::to_string(server.port()));
        QVERIFY(payload["id"] == server.userId().toStdString());
        // A number here; the test with the panel-shaped link replaces it with a text.
        QVERIFY(payload["aid"] == 0);
        const bool tls = node.security == Security::Tls;
        QVERIFY(payload["tls"] == (tls ? "tls" : ""));
        // Without TLS the server name is not looked at.
        QVERIFY(!tls || payload["sni"] == ProxyFixture::kNodeTlsName);
        QVERIFY(payload["net"] == (node.network == Network::Ws ? "ws" : "tcp"));
        // A VMess link is Base64 of a JSON object, so the URL checks below do not apply to it.
        return;
    }

    // Strict mode rejects characters that should have been encoded, where the default mode would
    // quietly correct them.
    const QUrl url(link, QUrl::StrictMode);
    QVERIFY2(url.isValid(), qPrintable(link));
    QCOMPARE(url.host(), QStringLiteral("127.0.0.1"));
    QCOMPARE(url.port(), int(server.port()));
    // The name is the part behind "#" and is compared after decoding.
    QCOMPARE(url.fragment(QUrl::FullyDecoded), name);
    if (node.kind == Kind::Vless) {
        QCOMPARE(url.scheme(), QStringLiteral("vless"));
        QCOMPARE(url.userInfo(), server.userId());
        QCOMPARE(url.query(QUrl::FullyEncoded), query);
    } else {
        QCOMPARE(url.scheme(), QStringLiteral("ss"));
        // SIP002: URL-safe Base64 of "method:password", no padding, no plain ":" form.
        const QString userInfo = url.userInfo(QUrl::FullyEncoded);
        // A ":" would mean that method and password are in the link unencoded, and a "=" would be
        // padding.
        QVERIFY2(!userInfo.contains(u':') && !userInfo.contains(u'='), qPrintable(userInfo));
        // The result counts as false if decoding failed, so the check in the next line has to come
        // before it is dereferenced.
        const auto decoded = QByteArray::fromBase64Encoding(userInfo.toLatin1(),
            QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals
                | QByteArray::AbortOnBase64DecodingErrors);
        QVERIFY(decoded);
        QCOMPARE(QString::fromUtf8(*decoded), node.shadowsocksMethod + u':' + server.password());
    }
}

QTEST_GUILESS_MAIN(TestXrayStandin)
#include "tst_xray_standin.moc"
