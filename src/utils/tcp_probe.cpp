/*
 * Opens a TCP connection and waits on the socket's state changes, one at a time, against a single
 * deadline, then drops the socket and returns whether it had reached the connected state.
 */
#include "tcp_probe.h"

#include <QTcpSocket>
#include <qcoro/qcorosignal.h>

QCoro::Task<bool> tcpConnects(
    QHostAddress address, quint16 port, std::chrono::milliseconds timeout, QString *error)
{
    // Deleted later: a state change may resume this coroutine from inside the socket's signal.
    auto *socketPtr = new QTcpSocket;
    auto &socket = *socketPtr;
    socket.connectToHost(address, port);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (socket.state() != QAbstractSocket::ConnectedState
        && socket.state() != QAbstractSocket::UnconnectedState) {
        // Recomputed on each pass, so intermediate states such as host lookup and connecting share
        // one time budget instead of each getting a fresh time-out.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        co_await qCoro(&socket, &QAbstractSocket::stateChanged, left);
    }
    const bool connected = socket.state() == QAbstractSocket::ConnectedState;
    if (!connected && error)
        *error = socket.error() == QAbstractSocket::UnknownSocketError ? QStringLiteral("连接超时")
                                                                       : socket.errorString();
    socket.abort();
    socketPtr->deleteLater();
    co_return connected;
}
