#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>

class QTcpServer;

/// Serves one Xray "mixed" port in front of v2ray: each connection is handed on by its first byte
/// (4 or 5: SOCKS, anything else: HTTP proxy) to v2ray's socks or http inbound on loopback and
/// piped both ways until either side closes.
class MixedRouter : public QObject
{
    Q_OBJECT
public:
    MixedRouter(quint16 socksPort, quint16 httpPort, QObject *parent = nullptr);

    /// Starts accepting; false (with `errorString`) when the address cannot be bound.
    [[nodiscard]] bool listen(const QHostAddress &address, quint16 port);
    [[nodiscard]] QString errorString() const;

private:
    void onNewConnection();

    QTcpServer *m_server;
    quint16 m_socksPort;
    quint16 m_httpPort;
};
