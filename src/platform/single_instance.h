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
    /// Bounds reaching a window: a name nobody serves fails at once, so this only limits a
    /// window whose queue of connections is full.
    static constexpr std::chrono::milliseconds kHandOverTimeout{5000};
    /// Bounds a reached window's answer. A window that is still building its first screen
    /// answers late, and a second window beside it would fight it over the connection.
    static constexpr std::chrono::milliseconds kAnswerTimeout{20000};

    /// `name` empty: `defaultName()`.
    explicit SingleInstance(QString name = {}, QObject *parent = nullptr);
    ~SingleInstance() override;

    /// "velmora-" and a digest of the user's home folder, or VELMORA_INSTANCE_NAME when set.
    [[nodiscard]] static QString defaultName();
    [[nodiscard]] const QString &name() const { return m_name; }

    /// Asks a running window to come to the front; Secondary when a window took the request,
    /// even one too busy to answer within `answerTimeout`. Otherwise (nobody serves the name,
    /// or the window hung up unanswered because it is closing) this process serves the name
    /// from now on, replacing a socket left by a crashed run. Runs before the event loop.
    Role claim(std::chrono::milliseconds timeout = kHandOverTimeout,
        std::chrono::milliseconds answerTimeout = kAnswerTimeout);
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
    struct Reply
    {
        bool reached = false; ///< A window took the connection.
        bool hungUp = false; ///< It closed the connection without a line.
        std::optional<QByteArray> line;
    };
    [[nodiscard]] static Reply ask(const QString &name, const QByteArray &request,
        std::chrono::milliseconds timeout, std::chrono::milliseconds answerTimeout);

    QString m_name;
    QLocalServer *m_server = nullptr;
    std::function<bool()> m_connected;
};
