/*
 * Answers HTTPS connectivity checks with a fixed 204 or 404 and then closes the connection.
 * `listen` prepares the TLS server; each socket then passes from `onConnection` to `onReadable`,
 * which may run several times before a head is complete. What is known about one connection lives
 * in the dynamic properties "head" and "answered" of its socket, so it goes away with the socket.
 */
#include "probe_server.h"

#include <QFile>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QUrl>

namespace {

// A request head larger than this is not one the probe sends.
constexpr qsizetype kMaxHead = 16 * 1024;

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

ProbeServer::ProbeServer(QObject *parent)
    : QObject(parent)
{ }

bool ProbeServer::listen(const QHostAddress &address, quint16 port, const QString &certificateFile,
    const QString &keyFile)
{
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(certificateFile);
    const QByteArray keyText = readFile(keyFile);
    // The key type has to be named in advance, so RSA is tried first and EC second; a wrong guess
    // gives a null key.
    QSslKey key(keyText, QSsl::Rsa, QSsl::Pem);
    if (key.isNull())
        key = QSslKey(keyText, QSsl::Ec, QSsl::Pem);
    if (chain.isEmpty() || key.isNull()) {
        m_error = QStringLiteral("cannot read the probe's certificate %1 or key %2")
                      .arg(certificateFile, keyFile);
        return false;
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificateChain(chain);
    configuration.setPrivateKey(key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    // A repeated `listen` drops the earlier server together with the sockets it still owns.
    delete m_server;
    m_server = new QSslServer(this);
    m_server->setSslConfiguration(configuration);
    // Emitted once a connection's handshake is done.
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &ProbeServer::onConnection);
    if (!m_server->listen(address, port)) {
        m_error = QStringLiteral("cannot listen on %1:%2 for the probe: %3")
                      .arg(address.toString())
                      .arg(port)
                      .arg(m_server->errorString());
        return false;
    }
    return true;
}

quint16 ProbeServer::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

void ProbeServer::onConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Bytes that came before `readyRead` was connected raise no new signal by themselves, so
        // they are taken up here.
        if (socket->bytesAvailable() > 0)
            onReadable(socket);
    }
}

void ProbeServer::onReadable(QTcpSocket *socket)
{
    // One request per connection; its head is all the probe sends.
    if (socket->property("answered").toBool()) {
        socket->readAll();
        return;
    }
    // The blank line may be split between two reads, so the search runs over old and new bytes
    // joined.
    const QByteArray buffered = socket->property("head").toByteArray() + socket->readAll();
    const qsizetype headEnd = buffered.indexOf("\r\n\r\n");
    // A head past the limit is not buffered further; it falls through and is answered at once.
    if (headEnd < 0 && buffered.size() <= kMaxHead) {
        socket->setProperty("head", buffered);
        return;
    }
    socket->setProperty("answered", true);
    // "GET /generate_204?x=1 HTTP/1.1" gives three parts, and `path()` leaves out the query.
    const QList<QByteArray> requestLine = buffered.left(buffered.indexOf("\r\n")).split(' ');
    const bool probe = requestLine.size() == 3
        && (requestLine.at(0) == "GET" || requestLine.at(0) == "HEAD")
        && QUrl::fromEncoded(requestLine.at(1)).path() == QStringLiteral("/generate_204");
    ++m_answered;
    socket->write(probe ? QByteArray("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n")
                        : QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n"
                                     "Connection: close\r\n\r\n"));
    // Closes only after the written answer has gone out.
    socket->disconnectFromHost();
}
