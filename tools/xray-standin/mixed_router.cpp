/*
 * Relays TCP connections between clients and two loopback ports. The server hands each accepted
 * socket to a session, which waits for the first byte, picks the port, connects and then copies
 * bytes both ways. Everything runs on Qt signals in one event loop, so the flags need no locking.
 * One copying routine serves both directions, and it also passes a close on once the closed side's
 * data has been forwarded.
 */
#include "mixed_router.h"

#include "standin_log.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

// v2ray may still be opening its inbounds when the first client arrives.
constexpr int kUpstreamDeadlineMs = 2000;
// The pause between attempts is counted against the deadline: a failure at 1950 ms still gets
// another try, one at 1951 ms does not.
constexpr int kUpstreamRetryMs = 50;
// Stop reading one side while the other still has this much to send.
constexpr qint64 kHighWater = 1 << 20;
constexpr qint64 kChunk = 64 * 1024;

/// One client connection and its upstream to v2ray; deletes itself when both are done.
class RelaySession : public QObject
{
public:
    RelaySession(QTcpSocket *client, quint16 socksPort, quint16 httpPort, QObject *parent)
        : QObject(parent)
        , m_client(client)
        , m_upstream(new QTcpSocket(this))
        , m_socksPort(socksPort)
        , m_httpPort(httpPort)
    {
        // The server is the socket's parent until now. Taking it over ties its lifetime to the
        // session, so deleting the session deletes both sockets.
        m_client->setParent(this);
        // With a bounded read buffer, Qt stops reading from a socket whose data is not taken, and
        // TCP then slows the sender down. Without it a fast sender could fill memory while the
        // other side lags.
        m_client->setReadBufferSize(kHighWater);
        m_upstream->setReadBufferSize(kHighWater);
        m_clock.start();

        connect(m_client, &QTcpSocket::readyRead, this, &RelaySession::onClientReadable);
        // Room has been made in this socket's write queue, so copying towards it can resume; no
        // new readyRead need come for bytes that are already buffered.
        connect(m_client, &QTcpSocket::bytesWritten, this, [this] { pump(m_upstream, m_client); });
        connect(m_client, &QTcpSocket::disconnected, this, [this] { onClosed(m_client); });
        connect(m_upstream, &QTcpSocket::readyRead, this, [this] { pump(m_upstream, m_client); });
        connect(
            m_upstream, &QTcpSocket::bytesWritten, this, [this] { pump(m_client, m_upstream); });
        connect(m_upstream, &QTcpSocket::connected, this, &RelaySession::onUpstreamConnected);
        connect(m_upstream, &QTcpSocket::disconnected, this, [this] { onClosed(m_upstream); });
        connect(m_upstream, &QTcpSocket::errorOccurred, this, &RelaySession::onUpstreamError);
        connect(
            m_client, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
                if (error != QAbstractSocket::RemoteHostClosedError)
                    abortBoth();
            });

        // Bytes that arrived before the signals were connected raise no readyRead here, so they
        // are looked at once by hand.
        if (m_client->bytesAvailable() > 0)
            onClientReadable();
    }

private:
    void onClientReadable()
    {
        // Port 0 means that no choice has been made yet, and the choice is made only once per
        // connection.
        if (m_targetPort == 0) {
            char first = 0;
            // Peeking leaves the byte in the buffer, because the chosen inbound needs the complete
            // request.
            if (m_client->peek(&first, 1) != 1)
                return;
            m_targetPort = (first == 4 || first == 5) ? m_socksPort : m_httpPort;
            connectUpstream();
            return;
        }
        if (m_upstreamUp)
            pump(m_client, m_upstream);
    }

    void connectUpstream() { m_upstream->connectToHost(QHostAddress::LocalHost, m_targetPort); }

    void onUpstreamConnected()
    {
        // The flag must be set before pumping, as pump does nothing without it. This first pump
        // sends what the client wrote while the connection was being made.
        m_upstreamUp = true;
        pump(m_client, m_upstream);
        if (m_clientClosed)
            onClosed(m_client);
    }

    void onUpstreamError(QAbstractSocket::SocketError error)
    {
        // After the connection is up, a remote close is an ordinary end and is left to the
        // disconnected handler, which still delivers buffered data. Other errors drop both sides.
        if (m_upstreamUp) {
            if (error != QAbstractSocket::RemoteHostClosedError)
                abortBoth();
            return;
        }
        if (m_clock.elapsed() + kUpstreamRetryMs > kUpstreamDeadlineMs || m_clientClosed) {
            printStandinLine(QStringLiteral("mixed router: v2ray port %1 not reachable: %2")
                                 .arg(m_targetPort)
                                 .arg(m_upstream->errorString()));
            abortBoth();
            return;
        }
        // Returns the socket to its unconnected state so that the same object can connect again.
        // The timer is bound to the session and does not fire once that is gone.
        m_upstream->abort();
        QTimer::singleShot(kUpstreamRetryMs, this, &RelaySession::connectUpstream);
    }

    // Moves what `from` has read into `to`, as far as `to` keeps up.
    void pump(QTcpSocket *from, QTcpSocket *to)
    {
        if (!m_upstreamUp || to->state() != QAbstractSocket::ConnectedState)
            return;
        // Copies until the source is empty or 1 MiB waits in the target. The limit is checked
        // before each chunk, so the queue can pass it by up to one chunk of 64 KiB.
        while (from->bytesAvailable() > 0 && to->bytesToWrite() < kHighWater) {
            const QByteArray chunk = from->read(kChunk);
            if (chunk.isEmpty())
                break;
            to->write(chunk);
        }
        finishIfDrained(from, to);
    }

    void onClosed(QTcpSocket *side)
    {
        if (side == m_client)
            m_clientClosed = true;
        else
            m_upstreamClosed = true;
        // The session lives until both sides have closed; a single close only starts the draining
        // of the other direction.
        if (m_clientClosed && m_upstreamClosed) {
            deleteLater();
            return;
        }
        if (!m_upstreamUp) {
            // Nothing was handed on yet: a client that leaves early needs no upstream.
            if (side == m_client && m_targetPort == 0)
                deleteLater();
            return;
        }
        // Bytes received before the close are still readable, so they are forwarded first. If the
        // target is full, its later bytesWritten signals carry on the work.
        QTcpSocket *other = side == m_client ? m_upstream : m_client;
        pump(side, other);
    }

    // Once the closed side's last bytes are queued, close the other side after its writes.
    void finishIfDrained(QTcpSocket *from, QTcpSocket *to)
    {
        const bool fromClosed = from == m_client ? m_clientClosed : m_upstreamClosed;
        // disconnectFromHost waits for queued writes, so the last bytes still go out; abort would
        // discard them.
        if (fromClosed && from->bytesAvailable() == 0
            && to->state() == QAbstractSocket::ConnectedState)
            to->disconnectFromHost();
    }

    void abortBoth()
    {
        m_client->abort();
        m_upstream->abort();
        // Aborting can itself emit disconnected and reach onClosed, which may also ask for
        // deletion. Deferred deletion keeps the object valid until control is back in the event
        // loop, and repeated requests do no harm.
        deleteLater();
    }

    QTcpSocket *m_client;
    QTcpSocket *m_upstream;
    quint16 m_socksPort;
    quint16 m_httpPort;
    quint16 m_targetPort = 0;
    bool m_upstreamUp = false;
    bool m_clientClosed = false;
    bool m_upstreamClosed = false;
    QElapsedTimer m_clock;
};

} // namespace

MixedRouter::MixedRouter(quint16 socksPort, quint16 httpPort, QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
    , m_socksPort(socksPort)
    , m_httpPort(httpPort)
{
    connect(m_server, &QTcpServer::newConnection, this, &MixedRouter::onNewConnection);
}

bool MixedRouter::listen(const QHostAddress &address, quint16 port)
{
    return m_server->listen(address, port);
}

QString MixedRouter::errorString() const
{
    return m_server->errorString();
}

void MixedRouter::onNewConnection()
{
    // One signal can stand for several waiting connections, so the queue is emptied. Each session
    // is a child of the router and goes with it, unless it has deleted itself earlier.
    while (QTcpSocket *client = m_server->nextPendingConnection())
        new RelaySession(client, m_socksPort, m_httpPort, this);
}
