/*
 * Plays a chosen misbehaving answer on a client's socket, such as a late, cut-off, stalled or
 * endless one. playFault picks the case and, except for Hang, hands the work to later, which runs
 * it at once or from a timer bound to the socket. sendEndless and sendDrip then go on writing from
 * signals, with their progress in shared counters. Delayed steps hold copies of the fault, because
 * the caller's reference may be gone when they run.
 */
#include "panel_faults.h"

#include "panel_http_server.h"

#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace PanelDetail {
namespace {

using Fault = TestPanel::Fault;

// Runs `action` after `delayMs`, or at once; never after `socket` is gone.
template <typename Action> void later(QTcpSocket *socket, int delayMs, Action action)
{
    if (delayMs <= 0)
        action();
    else
        QTimer::singleShot(delayMs, socket, action);
}

// A head without Content-Length: the body lasts until the connection closes.
QByteArray headUntilClose(int status, const QByteArray &contentType)
{
    auto head = responseHead(status, contentType, 0);
    // This must match the line responseHead writes for length 0 byte for byte, or nothing is
    // removed and the client sees an empty body.
    head.replace("Content-Length: 0\r\n", "");
    return head;
}

void sendEndless(QTcpSocket *socket, const Fault &fault)
{
    constexpr qint64 kChunk = 64 * 1024;
    constexpr qint64 kLimit = qint64(1) << 30;
    QByteArray chunk = fault.body.isEmpty() ? QByteArray("x") : fault.body;
    // Doubling repeats the body until it fills at least 64 KiB: a 100-byte body grows to 102400
    // bytes.
    while (chunk.size() < kChunk)
        chunk += chunk;
    auto sent = std::make_shared<qint64>(0);
    // Tops the socket's buffer up to about 256 KiB, so a slow reader doesn't make memory grow. The
    // connected copy and the local one share `sent`, which ends the writing at about 1 GiB.
    const auto topUp = [socket, chunk, sent] {
        while (socket->state() == QAbstractSocket::ConnectedState
            && socket->bytesToWrite() < 4 * kChunk && *sent < kLimit) {
            socket->write(chunk);
            *sent += chunk.size();
        }
    };
    socket->write(headUntilClose(fault.status, fault.contentType));
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, topUp);
    topUp();
}

void sendDrip(QTcpSocket *socket, const Fault &fault)
{
    // The body is padded or cut to exactly stallContentLength: "abc" becomes "abc  " for 5 and
    // "ab" for 2.
    const QByteArray body = fault.body.isEmpty()
        ? QByteArray(fault.stallContentLength, 'x')
        : fault.body.leftJustified(fault.stallContentLength, ' ', true);
    socket->write(responseHead(fault.status, fault.contentType, body.size()));
    auto *timer = new QTimer(socket);
    auto next = std::make_shared<qsizetype>(0);
    QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, body, next] {
        // The close comes one tick after the last byte: 3 bytes take four ticks.
        if (*next >= body.size()) {
            timer->stop();
            socket->disconnectFromHost();
            return;
        }
        socket->write(body.mid((*next)++, 1));
    });
    timer->start(fault.dripIntervalMs);
}

} // namespace

void playFault(QTcpSocket *socket, const Fault &fault, const std::function<Reply()> &answer)
{
    switch (fault.kind) {
    case Fault::Kind::Respond:
        later(socket, fault.delayMs, [socket, fault] {
            writeResponse(socket, fault.status, fault.contentType, fault.body, fault.headers);
        });
        break;
    case Fault::Kind::Drop:
        later(socket, fault.delayMs, [socket] { socket->abort(); });
        break;
    case Fault::Kind::StallAfterHeaders:
        later(socket, fault.delayMs, [socket, fault] {
            // Announces at least one byte more than is sent, so the client keeps waiting: a
            // 10-byte body with stallContentLength 5 announces 11.
            const auto length
                = std::max<qsizetype>(fault.stallContentLength, fault.body.size() + 1);
            socket->write(responseHead(fault.status, fault.contentType, length) + fault.body);
        });
        break;
    case Fault::Kind::Hang:
        break;
    case Fault::Kind::Endless:
        later(socket, fault.delayMs, [socket, fault] { sendEndless(socket, fault); });
        break;
    case Fault::Kind::Drip:
        later(socket, fault.delayMs, [socket, fault] { sendDrip(socket, fault); });
        break;
    case Fault::Kind::Delay: {
        // Taken now because `answer` is a reference that the delayed step could outlive.
        const auto reply = answer();
        later(socket, fault.delayMs, [socket, reply] {
            writeResponse(socket, reply.status, reply.contentType, reply.body, reply.headers);
        });
        break;
    }
    }
}

} // namespace PanelDetail
