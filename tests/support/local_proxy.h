#pragma once

// The program's local proxy as a test reaches it: the inbound on 127.0.0.1:10808.

#include <QByteArray>
#include <QNetworkProxy>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

namespace LocalProxy {

inline constexpr quint16 kPort = 10808;

/// Whether something accepts connections on the local inbound now.
[[nodiscard]] bool inboundOpen();

/// What a GET through the local inbound brought.
struct Fetched
{
    int status = 0; // 0 when the request failed without an answer
    QByteArray body;
    QString error;
};

/// A GET of `url` through the local inbound as a proxy of `type` (HTTP or SOCKS5).
QCoro::Task<Fetched> fetch(QNetworkProxy::ProxyType type, QUrl url);

/// The HTTP status of a GET of `url` through the local inbound as an HTTP proxy.
QCoro::Task<int> fetchThrough(QUrl url);

} // namespace LocalProxy
