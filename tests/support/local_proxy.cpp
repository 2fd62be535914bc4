/*
 * Talks to the inbound on kPort: inboundOpen makes a bare TCP connection, and fetch sends one GET
 * through it as a proxy and collects the outcome.
 */
#include "support/local_proxy.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpSocket>
#include <qcoro/qcoronetworkreply.h>

#include <memory>

namespace LocalProxy {

bool inboundOpen()
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, kPort);
    // A closed port refuses at once; the wait only matters for a slow, loaded machine or Wine.
    return socket.waitForConnected(2000);
}

QCoro::Task<Fetched> fetch(QNetworkProxy::ProxyType type, QUrl url)
{
    QNetworkAccessManager client;
    client.setProxy(QNetworkProxy(type, QStringLiteral("127.0.0.1"), kPort));
    QNetworkRequest request(url);
    request.setTransferTimeout(15000);
    // Declared after the client, so it is destroyed first; the client would otherwise delete the
    // reply as its child before this pointer does.
    std::unique_ptr<QNetworkReply> reply(client.get(request));
    co_await reply.get();
    Fetched fetched;
    // Without an answer the attribute is an invalid variant, which converts to 0.
    fetched.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    fetched.body = reply->readAll();
    fetched.error = reply->errorString();
    co_return fetched;
}

QCoro::Task<int> fetchThrough(QUrl url)
{
    const auto fetched = co_await fetch(QNetworkProxy::HttpProxy, std::move(url));
    co_return fetched.status;
}

} // namespace LocalProxy
