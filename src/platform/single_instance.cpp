/*
 * Decides which start owns the window by talking over a named local socket. A start is first a
 * client: claim() sends a request through the blocking ask(), and creates the server only when no
 * window takes it. From then on onNewConnection() and onRequest() answer later starts and status
 * queries, one line each way per connection, driven by signals.
 */
#include "single_instance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

namespace {

// The line break is part of each request: onRequest() compares whole lines, break included.
constexpr QByteArrayView kActivate = "activate\n";
constexpr QByteArrayView kStatus = "status\n";
constexpr int kMaxRequest = 64;

} // namespace

SingleInstance::SingleInstance(QString name, QObject *parent)
    : QObject(parent)
    , m_name(name.isEmpty() ? defaultName() : std::move(name))
{ }

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultName()
{
    if (const QString name = qEnvironmentVariable("VELMORA_INSTANCE_NAME"); !name.isEmpty())
        return name;
    // Per user: two people signed in on one machine each get their own window.
    const auto digest
        = QCryptographicHash::hash(QDir::homePath().toUtf8(), QCryptographicHash::Sha256);
    // Eight characters plus 16 hex digits make a 24-character name, however long the home path is.
    return QStringLiteral("velmora-") + QString::fromLatin1(digest.toHex().left(16));
}

SingleInstance::Reply SingleInstance::ask(const QString &name, const QByteArray &request,
    std::chrono::milliseconds timeout, std::chrono::milliseconds answerTimeout)
{
    Reply reply;
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(static_cast<int>(timeout.count())))
        return reply;
    reply.reached = true;
    // Writing and reading share one limit: if the write takes 3 s of 20, the answer has 17 s left.
    const QDeadlineTimer deadline(answerTimeout);
    socket.write(request);
    if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) {
        reply.hungUp = socket.state() == QLocalSocket::UnconnectedState;
        return reply;
    }
    while (!socket.canReadLine()) {
        if (deadline.hasExpired()
            || !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            // The window writes its line and closes at once, so a wait can fail with the whole
            // answer already buffered.
            if (socket.canReadLine())
                break;
            reply.hungUp = socket.state() == QLocalSocket::UnconnectedState;
            return reply;
        }
    }
    reply.line = socket.readLine().trimmed();
    return reply;
}

SingleInstance::Role SingleInstance::claim(
    std::chrono::milliseconds timeout, std::chrono::milliseconds answerTimeout)
{
    const Reply reply = ask(m_name, kActivate.toByteArray(), timeout, answerTimeout);
    // Silence without a hang-up still counts as a window; only an unreached name or an unanswered
    // close lets this process serve.
    if (reply.line == QByteArray("ok") || (reply.reached && !reply.hungUp))
        return Role::Secondary;
    if (!m_server) {
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    }
    // Nobody answered: a socket file that is still there belongs to a run that is gone.
    if (!m_server->listen(m_name)) {
        QLocalServer::removeServer(m_name);
        m_server->listen(m_name);
    }
    return Role::Primary;
}

bool SingleInstance::isServing() const
{
    return m_server && m_server->isListening();
}

std::optional<bool> SingleInstance::queryConnected(
    const QString &name, std::chrono::milliseconds timeout)
{
    // The limit is used twice, so the default 5 s can become 10 s: once to connect, once for the
    // answer.
    const auto answer = ask(name, kStatus.toByteArray(), timeout, timeout).line;
    if (answer == QByteArray("connected"))
        return true;
    if (answer == QByteArray("disconnected"))
        return false;
    return std::nullopt;
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onRequest(socket); });
        // The request may have arrived before readyRead was connected, and then no new signal
        // would come for it.
        if (socket->canReadLine())
            onRequest(socket);
    }
}

void SingleInstance::onRequest(QLocalSocket *socket)
{
    if (!socket->canReadLine()) {
        // A peer that sends no line within bounds is not one of ours.
        if (socket->bytesAvailable() > kMaxRequest)
            socket->abort();
        return;
    }
    // One byte over the limit: a longer line comes back cut, matches no request and is aborted.
    const QByteArray request = socket->readLine(kMaxRequest + 1);
    if (request == kActivate) {
        socket->write("ok\n");
        Q_EMIT activationRequested();
    } else if (request == kStatus) {
        // With no query set, the answer is "disconnected".
        const bool up = m_connected && m_connected();
        socket->write(up ? "connected\n" : "disconnected\n");
    } else {
        socket->abort();
        return;
    }
    socket->flush();
    socket->disconnectFromServer();
}
