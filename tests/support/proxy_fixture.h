#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QSet>
#include <QString>
#include <QUrl>

#include <memory>

class QTcpServer;
class QTcpSocket;
class QTemporaryDir;

// Loopback servers for tests that send real traffic through a proxy core: a target web server
// and a real v2ray proxy server. The target names "target.example.net" and "probe.example.net"
// resolve only inside the proxy server, so a request that reaches the target proves it went
// through the node; 127.0.0.1, localhost and *.test would be routed "direct" by the client.
namespace ProxyFixture {

inline constexpr auto kTargetHost = "target.example.net";
inline constexpr auto kProbeHost = "probe.example.net";
inline constexpr auto kNodeTlsName = "node.example.net"; // TLS name of the proxy server

/// <build>/tools/xray-standin/xray (from VELMORA_BINARY_DIR, else the build this was made in).
[[nodiscard]] QString xrayStandinPath();
/// v2ray from PATH, empty when it is not installed.
[[nodiscard]] QString v2rayPath();
/// tests/data/tls/ca.pem, server.pem and server.key (from VELMORA_SOURCE_DIR, else this tree).
[[nodiscard]] QString caCertificatePath();
[[nodiscard]] QString serverCertificatePath();
[[nodiscard]] QString serverKeyPath();

/// A port that was free on 127.0.0.1 a moment ago and is not in `exclude`; 0 when none.
[[nodiscard]] quint16 freeLoopbackPort(const QSet<quint16> &exclude = {});
/// Polls until 127.0.0.1:`port` accepts a TCP connection; false after `timeoutMs`.
[[nodiscard]] bool waitForPort(quint16 port, int timeoutMs = 5000);

} // namespace ProxyFixture

/// A loopback HTTP/1.1 server (Connection: close) on a free port that records every request. It
/// answers "/generate_204" with 204 and everything else with 200 and `body()`. In HTTPS mode it
/// presents tests/data/tls/server.pem (target, probe and node names).
class TargetServer : public QObject
{
    Q_OBJECT
public:
    enum class Mode { Http, Https };

    struct Request
    {
        QByteArray method;
        QByteArray target; // the request-target as sent: "/path" or "http://host/path"
        QString path; // the path of `target`, e.g. "/path"
        QByteArray host; // the Host header
    };

    explicit TargetServer(Mode mode = Mode::Http, QObject *parent = nullptr);
    ~TargetServer() override;

    /// Listens on 127.0.0.1 with a free port; false when it cannot (or the TLS files are missing).
    [[nodiscard]] bool start();
    [[nodiscard]] quint16 port() const;
    /// "http(s)://" + host + ":" + port + path.
    [[nodiscard]] QUrl url(const QString &host, const QString &path) const;

    [[nodiscard]] QByteArray body() const { return m_body; }
    /// Replaces the 200 body, e.g. with megabytes to push through a relay.
    void setBody(const QByteArray &body) { m_body = body; }
    [[nodiscard]] QList<Request> requests() const { return m_requests; }

Q_SIGNALS:
    void requestReceived();

private:
    void onConnection();
    void onReadable(QTcpSocket *socket);

    Mode m_mode;
    QTcpServer *m_server = nullptr;
    QByteArray m_body;
    QList<Request> m_requests;
};

/// Debian's v2ray run as a VMess, VLESS or Shadowsocks server on 127.0.0.1 (free port), with an
/// access log and DNS hosts that map the target and probe names to 127.0.0.1. The process is
/// ended by its own id in `stop()` and in the destructor.
class ProxyServer
{
public:
    enum class Kind { Vmess, Vless, Shadowsocks };
    enum class Security { None, Tls }; // TLS as node.example.net, certificate of tests/data/tls
    enum class Network { Tcp, Ws }; // ws path "/ws"

    struct Options
    {
        Kind kind = Kind::Vmess;
        Security security = Security::None;
        Network network = Network::Tcp; // Shadowsocks: Tcp and Security::None only
        QString shadowsocksMethod = QStringLiteral("aes-256-gcm");
    };

    explicit ProxyServer(Options options);
    ~ProxyServer();
    ProxyServer(const ProxyServer &) = delete;
    ProxyServer &operator=(const ProxyServer &) = delete;

    /// Starts v2ray and returns once its port accepts connections; false with `errorString()`.
    [[nodiscard]] bool start();
    /// Terminates the server by its process id and waits for it; no-op when not running.
    void stop();
    [[nodiscard]] bool isRunning() const;

    [[nodiscard]] const Options &options() const { return m_options; }
    [[nodiscard]] quint16 port() const { return m_port; }
    [[nodiscard]] qint64 processId() const;
    [[nodiscard]] QString userId() const { return m_userId; } // VMess and VLESS
    [[nodiscard]] QString password() const { return m_password; } // Shadowsocks
    [[nodiscard]] QString errorString() const { return m_error; }

    /// The share link a panel would hand out for this server, with `name` as display name:
    /// vmess:// (Base64 JSON), vless:// (`security=` empty unless TLS), ss:// (SIP002, URL-safe
    /// Base64 user-info).
    [[nodiscard]] QString shareLink(const QString &name) const;

    /// v2ray's access log, e.g. "accepted tcp:target.example.net:443".
    [[nodiscard]] QString accessLog() const;
    [[nodiscard]] bool accessLogContains(const QString &text) const;
    /// Everything v2ray printed (for failure messages).
    [[nodiscard]] QString output() const;

private:
    [[nodiscard]] QByteArray document() const;

    Options m_options;
    QString m_userId;
    QString m_password;
    quint16 m_port = 0;
    QString m_error;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<QProcess> m_process;
};
