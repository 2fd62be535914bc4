/*
 * Supplies the far side of a proxy test on loopback: a web target, a v2ray server acting as the
 * node, and helpers for ports and test files. ProxyServer picks a port, writes a JSON
 * configuration and runs v2ray on it; shareLink then describes the same port and credentials to a
 * client, so it is of use only after start. A request goes from the client through the node, which
 * resolves the test host names to loopback, and ends at TargetServer, which records it and sends a
 * fixed answer.
 */
#include "proxy_fixture.h"

#include <nlohmann/json.hpp>

#include <QDeadlineTimer>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <vector>

#if __has_include(<sys/prctl.h>)
#include <csignal>
#include <sys/prctl.h>
// Defined where the Linux header exists; builds for other platforms leave out the parent-death
// signal.
#define VELMORA_FIXTURE_PDEATHSIG 1
#endif

using Json = nlohmann::ordered_json;

namespace {

constexpr int kStartAttempts = 3;
// Used twice by stop, once after the polite request and once after the kill, so stopping can take
// up to six seconds.
constexpr int kStopTimeoutMs = 3000;
const QString kLoopback = QStringLiteral("127.0.0.1");

// A variable that is set but empty counts as unset, so the path built in at compile time is used.
QString fromEnvironment(const char *name, const char *fallback)
{
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? QString::fromUtf8(fallback) : value;
}

QString dataPath(const QString &relative)
{
    return fromEnvironment("VELMORA_SOURCE_DIR", VELMORA_FIXTURE_SOURCE_DIR)
        + QStringLiteral("/tests/data/") + relative;
}

// A missing file and an empty one look the same to the caller. The logs depend on this, as they
// may not exist yet when they are read.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::string str(const QString &text)
{
    return text.toStdString();
}

} // namespace

namespace ProxyFixture {

QString xrayStandinPath()
{
    const QString path = fromEnvironment("VELMORA_BINARY_DIR", VELMORA_FIXTURE_BINARY_DIR)
        + QStringLiteral("/tools/xray-standin/xray");
    // The Windows build's programs end in ".exe".
    return QFile::exists(path + QStringLiteral(".exe")) ? path + QStringLiteral(".exe") : path;
}

// Empty when no v2ray is found on the PATH; ProxyServer::start reports that as an error.
QString v2rayPath()
{
    return QStandardPaths::findExecutable(QStringLiteral("v2ray"));
}

QString caCertificatePath()
{
    return dataPath(QStringLiteral("tls/ca.pem"));
}

QString serverCertificatePath()
{
    return dataPath(QStringLiteral("tls/server.pem"));
}

QString serverKeyPath()
{
    return dataPath(QStringLiteral("tls/server.key"));
}

// Asks the system for a port by listening on port 0. The probe closes on return, so the port was
// free a moment ago but is not reserved, which is why ProxyServer::start tries several. Returns 0
// when listening fails or 16 probes in a row hit excluded ports.
quint16 freeLoopbackPort(const QSet<quint16> &exclude)
{
    // Keep the rejected probes open so that the system does not hand them out again.
    std::vector<std::unique_ptr<QTcpServer>> probes;
    for (int attempt = 0; attempt < 16; ++attempt) {
        auto probe = std::make_unique<QTcpServer>();
        if (!probe->listen(QHostAddress::LocalHost, 0))
            return 0;
        if (!exclude.contains(probe->serverPort()))
            return probe->serverPort();
        probes.push_back(std::move(probe));
    }
    return 0;
}

// Tries at least once, even with a timeout of 0. The deadline is checked between attempts, so the
// last one can run past it: an attempt lasts up to 200 ms and is followed by a pause of 50 ms.
bool waitForPort(quint16 port, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    do {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(200)) {
            socket.abort();
            return true;
        }
        QThread::msleep(50);
    } while (!deadline.hasExpired());
    return false;
}

} // namespace ProxyFixture

// ---------------------------------------------------------------------------------------------

TargetServer::TargetServer(Mode mode, QObject *parent)
    : QObject(parent)
    , m_mode(mode)
    , m_body("VelmoraVPN loopback TargetServer\n")
{ }

TargetServer::~TargetServer() = default;

// Must succeed before port and url are of use. False means that the certificate or key could not
// be loaded or that listening failed.
bool TargetServer::start()
{
    if (m_mode == Mode::Https) {
        const QList<QSslCertificate> chain
            = QSslCertificate::fromPath(ProxyFixture::serverCertificatePath());
        const QSslKey key(readFile(ProxyFixture::serverKeyPath()), QSsl::Rsa, QSsl::Pem);
        // Checked here because a server without them would still listen, and the mistake would
        // show only as failed handshakes later.
        if (chain.isEmpty() || key.isNull())
            return false;
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificateChain(chain);
        configuration.setPrivateKey(key);
        auto *server = new QSslServer(this);
        server->setSslConfiguration(configuration);
        m_server = server;
    } else {
        m_server = new QTcpServer(this);
    }
    // Emitted for plain connections at once and for TLS ones after the handshake.
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &TargetServer::onConnection);
    return m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 TargetServer::port() const
{
    // Also 0 while the server is not listening, since serverPort then returns 0.
    return m_server ? m_server->serverPort() : 0;
}

// The host is free to choose, although the server listens on loopback: a test can pass a name that
// just the node resolves. The path needs its leading slash, or the URL is invalid.
QUrl TargetServer::url(const QString &host, const QString &path) const
{
    QUrl url;
    url.setScheme(m_mode == Mode::Https ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(host);
    url.setPort(port());
    url.setPath(path);
    return url;
}

void TargetServer::onConnection()
{
    // Takes all waiting connections, as one signal may stand for more than one.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Bytes that came before readyRead was connected are not announced again, so they are read
        // now.
        if (socket->bytesAvailable() > 0)
            onReadable(socket);
    }
}

// Called for each piece of data. The bytes so far are kept as a property on the socket, so that
// connections do not mix and the buffer goes away with its socket.
void TargetServer::onReadable(QTcpSocket *socket)
{
    // One request per connection: wait for the whole head (and a Content-Length body).
    QByteArray buffered = socket->property("buffered").toByteArray() + socket->readAll();
    socket->setProperty("buffered", buffered);
    const qsizetype headEnd = buffered.indexOf("\r\n\r\n");
    // The second test ignores bytes that arrive after the answer; without it the same request
    // would be recorded again.
    if (headEnd < 0 || socket->property("answered").toBool())
        return;
    const QList<QByteArray> lines = buffered.left(headEnd).split('\n');
    Request request;
    qsizetype contentLength = 0;
    // The head is split at line feeds, so trimming removes the carriage return left at the end of
    // the line.
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() >= 2) {
        request.method = requestLine.at(0);
        request.target = requestLine.at(1);
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines.at(i).indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray name = lines.at(i).left(colon).trimmed().toLower();
        const QByteArray value = lines.at(i).mid(colon + 1).trimmed();
        if (name == "host")
            request.host = value;
        else if (name == "content-length")
            contentLength = value.toLongLong();
    }
    // The 4 is the blank line that ends the head. With the head ending at 60 and a Content-Length
    // of 10, the request is complete at 74 bytes.
    if (buffered.size() < headEnd + 4 + contentLength)
        return;
    socket->setProperty("answered", true);
    // Drops the query and, if a client sends the full URL as target, the scheme and host, so
    // "/generate_204?x=1" still matches below.
    request.path = QUrl::fromEncoded(request.target).path();
    m_requests.append(request);

    const bool noContent = request.path == QStringLiteral("/generate_204");
    QByteArray response = noContent ? QByteArray("HTTP/1.1 204 No Content\r\n")
                                    : QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n");
    const QByteArray body = noContent ? QByteArray() : m_body;
    response
        += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
    socket->write(response + body);
    // Closes only after the pending bytes are written, so the answer is not cut off.
    socket->disconnectFromHost();
    // Emitted after the request is stored, so a slot that looks at the recorded requests finds it
    // there.
    Q_EMIT requestReceived();
}

// ---------------------------------------------------------------------------------------------

ProxyServer::ProxyServer(Options options)
    : m_options(std::move(options))
    , m_userId(QUuid::createUuid().toString(QUuid::WithoutBraces))
    , m_password(QUuid::createUuid().toString(QUuid::Id128))
{ }

ProxyServer::~ProxyServer()
{
    stop();
}

// Blocks until v2ray accepts connections or the attempts are used up, and does nothing if it is
// already running. When it returns false, m_error holds the reason.
bool ProxyServer::start()
{
    if (isRunning())
        return true;
    // Refused before anything is started, because shareLink could not describe such a node to the
    // client.
    if (m_options.kind == Kind::Shadowsocks
        && (m_options.security != Security::None || m_options.network != Network::Tcp)) {
        m_error = QStringLiteral("a Shadowsocks share link carries no TLS or WebSocket");
        return false;
    }
    const QString v2ray = ProxyFixture::v2rayPath();
    if (v2ray.isEmpty()) {
        m_error = QStringLiteral("v2ray is not installed");
        return false;
    }
    // A new folder for each start, so logs of an earlier run do not mix with this one. It stays
    // after stop, which keeps the logs readable.
    m_folder = std::make_unique<QTemporaryDir>();
    if (!m_folder->isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }

    // The free port may be taken again before v2ray binds it: try a fresh one then.
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        // Must come before document(), which writes this port into the configuration.
        m_port = ProxyFixture::freeLoopbackPort();
        QFile config(m_folder->filePath(QStringLiteral("server.json")));
        if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || config.write(document()) < 0) {
            m_error = QStringLiteral("cannot write the server document");
            return false;
        }
        // Flushes the file to disk before the child process reads it.
        config.close();

        m_process = std::make_unique<QProcess>();
        m_process->setProgram(v2ray);
        m_process->setArguments({QStringLiteral("-config"), config.fileName()});
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        // Standard error is merged into this file. Appending keeps what earlier attempts printed,
        // so the final error text can show them all.
        m_process->setStandardOutputFile(
            m_folder->filePath(QStringLiteral("v2ray.out")), QIODevice::Append);
#ifdef VELMORA_FIXTURE_PDEATHSIG
        // A test that crashes never runs our destructor; the server must not outlive it.
        m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
        m_process->start();
        // Not retried, since another port would not help a program that cannot be launched.
        if (!m_process->waitForStarted(5000)) {
            m_error = QStringLiteral("cannot start v2ray: ") + m_process->errorString();
            return false;
        }
        // No event loop runs here, so ask the process itself whether it is still there.
        const QDeadlineTimer deadline(5000);
        // waitForFinished returns true as soon as the process ends, so a v2ray that fails to bind
        // leads to the next attempt quickly instead of using up the five seconds.
        while (!deadline.hasExpired() && !m_process->waitForFinished(10)) {
            if (ProxyFixture::waitForPort(m_port, 100)) {
                m_error.clear();
                return true;
            }
        }
        // Ends a process that is still running but never opened its port, before the next attempt
        // replaces it.
        stop();
        m_error = QStringLiteral("v2ray did not open its port: ") + output();
    }
    return false;
}

// Asks first and kills only after the time-out. May be called repeatedly, as it returns at once
// without a process. The folder is left alone.
void ProxyServer::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(kStopTimeoutMs)) {
            m_process->kill();
            m_process->waitForFinished(kStopTimeoutMs);
        }
    }
    m_process.reset();
}

bool ProxyServer::isRunning() const
{
    // The state is the one QProcess last noticed; an exit is seen through the event loop or one of
    // the waiting calls.
    return m_process && m_process->state() == QProcess::Running;
}

qint64 ProxyServer::processId() const
{
    return m_process ? m_process->processId() : 0;
}

// Builds the v2ray configuration from the options. It reads m_port and m_folder, so start must
// have set both.
QByteArray ProxyServer::document() const
{
    Json inbound = Json::object();
    inbound["tag"] = "node";
    inbound["port"] = m_port;
    inbound["listen"] = str(kLoopback);
    const std::string email = "node@velmora.test";
    switch (m_options.kind) {
    case Kind::Vmess:
        inbound["protocol"] = "vmess";
        // Json::array is spelled out because nested braces holding pairs that begin with a text
        // would be read as an object, while v2ray expects a list of clients.
        inbound["settings"] = {
            {"clients", Json::array({{{"id", str(m_userId)}, {"alterId", 0}, {"email", email}}})}};
        break;
    case Kind::Vless:
        inbound["protocol"] = "vless";
        inbound["settings"]
            = {{"clients", Json::array({{{"id", str(m_userId)}, {"email", email}}})},
                {"decryption", "none"}};
        break;
    case Kind::Shadowsocks:
        inbound["protocol"] = "shadowsocks";
        inbound["settings"] = {{"method", str(m_options.shadowsocksMethod)},
            {"password", str(m_password)}, {"network", "tcp,udp"}, {"email", email}};
        break;
    }
    Json stream = {{"network", m_options.network == Network::Ws ? "ws" : "tcp"},
        {"security", m_options.security == Security::Tls ? "tls" : "none"}};
    // The certificate is the one from the test data, issued for use under kNodeTlsName; shareLink
    // sends the same name as sni.
    if (m_options.security == Security::Tls) {
        stream["tlsSettings"] = {{"serverName", ProxyFixture::kNodeTlsName},
            {"certificates",
                Json::array({{{"certificateFile", str(ProxyFixture::serverCertificatePath())},
                    {"keyFile", str(ProxyFixture::serverKeyPath())}}})}};
    }
    // The path must stay equal to the one in shareLink, or the WebSocket request will not match.
    if (m_options.network == Network::Ws)
        stream["wsSettings"] = {{"path", "/ws"}};
    inbound["streamSettings"] = std::move(stream);

    // The UseIPv4 strategy makes the outbound resolve names through the dns section here. With the
    // default it would ask the system resolver, and the test host names would lead nowhere.
    const Json document = {
        {"log",
            {{"access", str(m_folder->filePath(QStringLiteral("access.log")))},
                {"loglevel", "info"}}},
        // Only the node resolves the test names, so only traffic through it reaches the target.
        {"dns",
            {{"hosts",
                {{ProxyFixture::kTargetHost, str(kLoopback)},
                    {ProxyFixture::kProbeHost, str(kLoopback)}}}}},
        {"inbounds", Json::array({inbound})},
        {"outbounds",
            Json::array({{{"tag", "out"}, {"protocol", "freedom"},
                {"settings", {{"domainStrategy", "UseIPv4"}}}}})},
    };
    return QByteArray::fromStdString(document.dump());
}

// Describes the node as start configured it. Before the first start the port is not yet chosen, so
// the link would not lead to a server.
QString ProxyServer::shareLink(const QString &name) const
{
    const bool tls = m_options.security == Security::Tls;
    const bool ws = m_options.network == Network::Ws;
    const QString nodeName = QString::fromLatin1(ProxyFixture::kNodeTlsName);
    // For the vless and ss links, whose name is a URL fragment. The vmess link carries the name
    // unescaped inside its JSON.
    const QByteArray fragment = QUrl::toPercentEncoding(name);
    switch (m_options.kind) {
    case Kind::Vmess: {
        // "aid" as a number: v2ray, like Xray, refuses the text "0" as alterId.
        Json link = {{"v", "2"}, {"ps", str(name)}, {"add", str(kLoopback)},
            {"port", std::to_string(m_port)}, {"id", str(m_userId)}, {"aid", 0}, {"scy", "auto"},
            {"net", ws ? "ws" : "tcp"}, {"type", "none"}, {"tls", tls ? "tls" : ""}};
        if (ws) {
            link["host"] = str(nodeName);
            link["path"] = "/ws";
        }
        if (tls)
            link["sni"] = str(nodeName);
        return QStringLiteral("vmess://")
            + QString::fromLatin1(QByteArray::fromStdString(link.dump()).toBase64());
    }
    case Kind::Vless: {
        QString query = QStringLiteral("encryption=none&security=")
            + (tls ? QStringLiteral("tls") : QString()) + QStringLiteral("&type=")
            + (ws ? QStringLiteral("ws") : QStringLiteral("tcp"));
        if (tls)
            query += QStringLiteral("&sni=") + nodeName;
        if (ws)
            query += QStringLiteral("&path=%2Fws&host=") + nodeName;
        // The query and the name go in last and together, because they contain percent signs:
        // "%2Fws" in the query would otherwise be taken for the place marker %2 by a later arg
        // call.
        return QStringLiteral("vless://%1@%2:%3?%4#%5")
            .arg(m_userId, kLoopback)
            .arg(m_port)
            .arg(query, QString::fromLatin1(fragment));
    }
    case Kind::Shadowsocks: {
        // The URL-safe alphabet without padding keeps "+", "/" and "=" out of the user-info, where
        // they could upset the reading of the link.
        const QByteArray userInfo
            = (m_options.shadowsocksMethod + u':' + m_password)
                  .toUtf8()
                  .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        return QStringLiteral("ss://%1@%2:%3#%4")
            .arg(QString::fromLatin1(userInfo), kLoopback)
            .arg(m_port)
            .arg(QString::fromLatin1(fragment));
    }
    }
    return {};
}

// Reads the file anew at each call, so a test can poll it while v2ray is writing. Empty before the
// first start.
QString ProxyServer::accessLog() const
{
    return m_folder ? QString::fromUtf8(readFile(m_folder->filePath(QStringLiteral("access.log"))))
                    : QString();
}

bool ProxyServer::accessLogContains(const QString &text) const
{
    return accessLog().contains(text);
}

// What v2ray printed since the last start created its folder, including failed attempts; start
// adds it to its error text.
QString ProxyServer::output() const
{
    return m_folder ? QString::fromUtf8(readFile(m_folder->filePath(QStringLiteral("v2ray.out"))))
                    : QString();
}
