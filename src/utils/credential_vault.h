#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

/// The operating system's keychain: the Secret Service on Linux, the Credential Manager on
/// Windows. Every call is bounded; a keychain that does not answer counts as unavailable.
class CredentialVault
{
public:
    enum class Outcome { Ok, NotFound, Unavailable };
    struct Read
    {
        Outcome outcome = Outcome::Unavailable;
        QString value;
    };

    virtual ~CredentialVault() = default;
    [[nodiscard]] virtual QCoro::Task<Read> read(QString key) = 0;
    [[nodiscard]] virtual QCoro::Task<Outcome> write(QString key, QString value) = 0;
    /// Ok also when there was nothing to remove.
    [[nodiscard]] virtual QCoro::Task<Outcome> remove(QString key) = 0;
};

/// The keychain through QtKeychain, entries under the service name `service`. Until a keychain
/// has been seen on the session bus, each call first looks there: with no session bus, or no
/// keychain running or startable on it, the call ends Unavailable at once, and QtKeychain
/// (which would load libsecret and GIO only to find nothing) is not asked.
class KeychainVault : public CredentialVault
{
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{3000};

    explicit KeychainVault(QString service = QStringLiteral("VelmoraVPN"),
        std::chrono::milliseconds timeout = kDefaultTimeout);
    QCoro::Task<Read> read(QString key) override;
    QCoro::Task<Outcome> write(QString key, QString value) override;
    QCoro::Task<Outcome> remove(QString key) override;

private:
    /// Whether a keychain can answer, from the first time one was seen on.
    QCoro::Task<bool> _keychainReachable();

    QString m_service;
    std::chrono::milliseconds m_timeout;
    // Shared with calls under way, which may end after the vault.
    std::shared_ptr<bool> m_keychainSeen = std::make_shared<bool>(false);
};
