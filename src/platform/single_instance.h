#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QLocalServer;
class QLocalSocket;

/// Keeps one window per user: the first start serves a local socket named for the user, a
/// later start hands over to it (the running window comes to the front) and ends. The same
/// socket tells the command line whether the window holds a connection.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    enum class Role { Primary, Secondary };
    static constexpr std::chrono::milliseconds kHandOverTimeout{1500};

    /// `name` empty: `defaultName()`.
    explicit SingleInstance(QString name = {}, QObject *parent = nullptr);
    ~SingleInstance() override;

    /// "velmora-" and a digest of the user's home folder, or VELMORA_INSTANCE_NAME when set.
    [[nodiscard]] static QString defaultName();
    [[nodiscard]] const QString &name() const { return m_name; }

    /// Asks a running window to come to the front; Secondary when it answered. Otherwise this
    /// process serves the name from now on (a socket left by a crashed run is replaced). Runs
    /// before the event loop: its waits are bounded by `timeout`.
    Role claim(std::chrono::milliseconds timeout = kHandOverTimeout);
    [[nodiscard]] bool isServing() const;

    /// What the window answers to "status": whether its connection is up.
    void setConnectedQuery(std::function<bool()> query) { m_connected = std::move(query); }

    /// Whether the window serving `name` holds a connection; nullopt when no window answers.
    [[nodiscard]] static std::optional<bool> queryConnected(
        const QString &name, std::chrono::milliseconds timeout = kHandOverTimeout);

Q_SIGNALS:
    /// A second start asked the window to come to the front.
    void activationRequested();

private:
    void onNewConnection();
    void onRequest(QLocalSocket *socket);
    [[nodiscard]] static std::optional<QByteArray> ask(
        const QString &name, const QByteArray &request, std::chrono::milliseconds timeout);

    QString m_name;
    QLocalServer *m_server = nullptr;
    std::function<bool()> m_connected;
};
