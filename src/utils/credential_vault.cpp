#include "credential_vault.h"

#include "log_categories.h"

#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <array>
#include <keychain.h>

namespace {

using Outcome = CredentialVault::Outcome;

// Ends at the job's end or at the time-out, whichever comes first.
class JobWaiter : public QObject
{
    Q_OBJECT
public:
    JobWaiter(QKeychain::Job *job, std::chrono::milliseconds timeout)
    {
        connect(job, &QKeychain::Job::finished, this, [this](QKeychain::Job *finished) {
            error = finished->error();
            // Read here: the job is gone by the time the waiting coroutine runs on.
            if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(finished))
                text = read->textData();
            Q_EMIT done();
        });
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &JobWaiter::done);
        m_timer.start(timeout);
    }
    std::optional<QKeychain::Error> error;
    QString text;

Q_SIGNALS:
    void done();

private:
    QTimer m_timer;
};

// Runs `job` to its end or the time-out. A job that outlives the wait deletes itself later.
QCoro::Task<std::pair<std::optional<QKeychain::Error>, QString>> finish(
    QKeychain::Job *job, std::chrono::milliseconds timeout)
{
    job->setAutoDelete(false);
    QObject::connect(job, &QKeychain::Job::finished, job, &QObject::deleteLater);
    JobWaiter waiter(job, timeout);
    job->start();
    co_await qCoro(&waiter, &JobWaiter::done);
    co_return std::pair{waiter.error, waiter.text};
}

Outcome outcomeOf(std::optional<QKeychain::Error> error)
{
    if (!error)
        return Outcome::Unavailable;
    switch (*error) {
    case QKeychain::NoError:
        return Outcome::Ok;
    case QKeychain::EntryNotFound:
        return Outcome::NotFound;
    default:
        return Outcome::Unavailable;
    }
}

// The names a keychain answers under on the session bus: the Secret Service (GNOME Keyring,
// KWallet 5.97 and later, KeePassXC), the older GNOME Keyring name, and KWallet.
constexpr std::array kKeychainNames{"org.freedesktop.secrets", "org.gnome.keyring",
    "org.kde.kwalletd6", "org.kde.kwalletd5", "org.kde.kwalletd"};

// Whether the session has a bus, known without connecting: asking for one where there is none
// would have the D-Bus library start a bus of its own for an X11 display ("autolaunch").
bool sessionBusConfigured()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(QDir(runtime).filePath(QStringLiteral("bus")));
}

QDBusPendingCall askBus(const QDBusConnection &bus, const QString &method, int timeoutMs)
{
    return bus.asyncCall(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                             QStringLiteral("/org/freedesktop/DBus"),
                             QStringLiteral("org.freedesktop.DBus"), method),
        timeoutMs);
}

QCoro::Task<QStringList> namesOf(QDBusPendingCall call)
{
    QDBusPendingCallWatcher watcher(call);
    if (!watcher.isFinished())
        co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    const QDBusPendingReply<QStringList> reply = watcher;
    co_return reply.isValid() ? reply.value() : QStringList();
}

// A keychain running on the session bus or one the bus starts on demand.
QCoro::Task<bool> keychainOnSessionBus(std::chrono::milliseconds timeout)
{
    if (!sessionBusConfigured())
        co_return false;
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return false;
    const int timeoutMs = static_cast<int>(timeout.count());
    // Both questions out before either answer is awaited: one time-out bounds the pair.
    const QDBusPendingCall running = askBus(bus, QStringLiteral("ListNames"), timeoutMs);
    const QDBusPendingCall startable
        = askBus(bus, QStringLiteral("ListActivatableNames"), timeoutMs);
    const QStringList names = (co_await namesOf(running)) + (co_await namesOf(startable));
    co_return std::any_of(kKeychainNames.begin(), kKeychainNames.end(),
        [&](const char *name) { return names.contains(QLatin1StringView(name)); });
}

void reportUnavailable()
{
    qCDebug(lcApp).noquote() << QStringLiteral("钥匙串不可用，改用本地存储");
}

} // namespace

KeychainVault::KeychainVault(QString service, std::chrono::milliseconds timeout)
    : m_service(std::move(service))
    , m_timeout(timeout)
{ }

QCoro::Task<bool> KeychainVault::_keychainReachable()
{
    const std::shared_ptr<bool> seen = m_keychainSeen;
    if (!*seen)
        *seen = (co_await keychainOnSessionBus(m_timeout));
    co_return *seen;
}

QCoro::Task<CredentialVault::Read> KeychainVault::read(QString key)
{
    const QString service = m_service;
    const auto timeout = m_timeout;
    if (!co_await _keychainReachable()) {
        reportUnavailable();
        co_return Read{};
    }
    auto *job = new QKeychain::ReadPasswordJob(service);
    job->setKey(key);
    // Never a plain-text file in place of the keychain: that is what the fallback is for.
    job->setInsecureFallback(false);
    const auto [error, text] = co_await finish(job, timeout);
    Read result;
    result.outcome = outcomeOf(error);
    if (result.outcome == Outcome::Ok)
        result.value = text;
    if (result.outcome == Outcome::Unavailable)
        reportUnavailable();
    co_return result;
}

QCoro::Task<Outcome> KeychainVault::write(QString key, QString value)
{
    const QString service = m_service;
    const auto timeout = m_timeout;
    if (!co_await _keychainReachable())
        co_return Outcome::Unavailable;
    auto *job = new QKeychain::WritePasswordJob(service);
    job->setKey(key);
    job->setInsecureFallback(false);
    job->setTextData(value);
    co_return outcomeOf((co_await finish(job, timeout)).first);
}

QCoro::Task<Outcome> KeychainVault::remove(QString key)
{
    const QString service = m_service;
    const auto timeout = m_timeout;
    if (!co_await _keychainReachable())
        co_return Outcome::Unavailable;
    auto *job = new QKeychain::DeletePasswordJob(service);
    job->setKey(key);
    job->setInsecureFallback(false);
    const auto outcome = outcomeOf((co_await finish(job, timeout)).first);
    co_return outcome == Outcome::NotFound ? Outcome::Ok : outcome;
}

#include "credential_vault.moc"
