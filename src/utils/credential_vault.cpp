#include "credential_vault.h"

#include "log_categories.h"

#include <QTimer>
#include <qcoro/qcorosignal.h>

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

} // namespace

KeychainVault::KeychainVault(QString service, std::chrono::milliseconds timeout)
    : m_service(std::move(service))
    , m_timeout(timeout)
{ }

QCoro::Task<CredentialVault::Read> KeychainVault::read(QString key)
{
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(key);
    // Never a plain-text file in place of the keychain: that is what the fallback is for.
    job->setInsecureFallback(false);
    const auto [error, text] = co_await finish(job, m_timeout);
    Read result;
    result.outcome = outcomeOf(error);
    if (result.outcome == Outcome::Ok)
        result.value = text;
    if (result.outcome == Outcome::Unavailable)
        qCDebug(lcApp).noquote() << QStringLiteral("钥匙串不可用，改用本地存储");
    co_return result;
}

QCoro::Task<Outcome> KeychainVault::write(QString key, QString value)
{
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(key);
    job->setInsecureFallback(false);
    job->setTextData(value);
    co_return outcomeOf((co_await finish(job, m_timeout)).first);
}

QCoro::Task<Outcome> KeychainVault::remove(QString key)
{
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(key);
    job->setInsecureFallback(false);
    const auto outcome = outcomeOf((co_await finish(job, m_timeout)).first);
    co_return outcome == Outcome::NotFound ? Outcome::Ok : outcome;
}

#include "credential_vault.moc"
