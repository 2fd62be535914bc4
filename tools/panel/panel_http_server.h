#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QList>
#include <QPair>

#include <functional>

class QTcpSocket;

namespace PanelDetail {

// Hands every parsed request with its socket to one callback, which answers on the socket
// itself (now, later, partly or never).
class PanelHttpServer : public QAbstractHttpServer
{
    Q_OBJECT
public:
    using Handler = std::function<void(const QHttpServerRequest &, QTcpSocket *)>;
    explicit PanelHttpServer(Handler handler, QObject *parent = nullptr);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    Handler m_handler;
};

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

/// Status line and headers of an HTTP/1.1 answer that closes the connection.
[[nodiscard]] QByteArray responseHead(int status, const QByteArray &contentType,
    qsizetype contentLength, const HeaderList &extraHeaders = {});
/// Writes a whole answer and closes the connection once it is sent.
void writeResponse(QTcpSocket *socket, int status, const QByteArray &contentType,
    const QByteArray &body, const HeaderList &extraHeaders = {});

} // namespace PanelDetail
