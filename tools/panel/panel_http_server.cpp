/*
 * Passes parsed HTTP requests to a callback and builds the raw bytes of the answers.
 * PanelHttpServer leaves the socket to its handler, which may call writeResponse or write a head
 * from responseHead and carry on by itself. Each head announces "Connection: close", and
 * writeResponse keeps that promise by disconnecting after the body.
 */
#include "panel_http_server.h"

#include <QTcpSocket>

namespace PanelDetail {

PanelHttpServer::PanelHttpServer(Handler handler, QObject *parent)
    : QAbstractHttpServer(parent)
    , m_handler(std::move(handler))
{ }

bool PanelHttpServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // The result is true even if the handler has written nothing yet, so a late or absent answer
    // doesn't fall through to missingHandler.
    m_handler(request, socket);
    return true;
}

void PanelHttpServer::missingHandler(const QHttpServerRequest &, QTcpSocket *)
{
    // handleRequest takes every request.
}

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    case 422:
        return "Unprocessable Entity";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        // Keeps the status line well formed for a code not listed: 418 gives "HTTP/1.1 418
        // Status".
        return "Status";
    }
}

} // namespace

QByteArray responseHead(int status, const QByteArray &contentType, qsizetype contentLength,
    const HeaderList &extraHeaders)
{
    QByteArray head
        = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    if (!contentType.isEmpty())
        head += "Content-Type: " + contentType + "\r\n";
    // headUntilClose in panel_faults.cpp removes this line by its exact text for length 0, so
    // change both together.
    head += "Content-Length: " + QByteArray::number(contentLength) + "\r\n";
    head += "Cache-Control: no-cache, private\r\n";
    for (const auto &[name, value] : extraHeaders)
        head += name + ": " + value + "\r\n";
    head += "Connection: close\r\n\r\n";
    return head;
}

void writeResponse(QTcpSocket *socket, int status, const QByteArray &contentType,
    const QByteArray &body, const HeaderList &extraHeaders)
{
    // A delayed answer can find that the client has already hung up; it is then dropped.
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    socket->write(responseHead(status, contentType, body.size(), extraHeaders) + body);
    // disconnectFromHost sends what is buffered before closing.
    socket->disconnectFromHost();
}

} // namespace PanelDetail
