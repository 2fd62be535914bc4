#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>

class QSslServer;
class QTcpSocket;

/// The demo's connectivity probe: "https://NAME:PORT/generate_204" answered with 204 on a
/// loopback address, with a certificate the demo client trusts through its extra CA file. The
/// demo's proxy servers resolve NAME to loopback, so a latency test that reaches it has gone
/// through a node; every other path gets 404.
class ProbeServer : public QObject
{
    Q_OBJECT
public:
    explicit ProbeServer(QObject *parent = nullptr);

    /// Listens with the PEM certificate chain and key; false with `lastError()`.
    [[nodiscard]] bool listen(const QHostAddress &address, quint16 port,
        const QString &certificateFile, const QString &keyFile);
    [[nodiscard]] quint16 port() const;
    [[nodiscard]] QString lastError() const { return m_error; }
    /// Requests answered so far, "/generate_204" or not.
    [[nodiscard]] int answered() const { return m_answered; }

private:
    void onConnection();
    void onReadable(QTcpSocket *socket);

    QSslServer *m_server = nullptr;
    QString m_error;
    int m_answered = 0;
};
