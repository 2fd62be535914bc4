#pragma once

#include "utils/credential_vault.h"

/// The Windows Credential Manager: one generic credential per key, named "<service>/<key>", its
/// blob the value's UTF-8. A write is read back before it counts, so a store that keeps nothing
/// (or less than was given) reads as unavailable and the sign-in stays in the preferences.
class CredentialManagerVault : public CredentialVault
{
public:
    /// Windows keeps at most this many bytes in one credential (CRED_MAX_CREDENTIAL_BLOB_SIZE).
    static constexpr int kMaxBlobBytes = 5 * 512;

    explicit CredentialManagerVault(QString service = QStringLiteral("VelmoraVPN"));
    QCoro::Task<Read> read(QString key) override;
    QCoro::Task<Outcome> write(QString key, QString value) override;
    QCoro::Task<Outcome> remove(QString key) override;

private:
    [[nodiscard]] QString targetName(const QString &key) const;
    [[nodiscard]] Read readNow(const QString &key) const;

    QString m_service;
};
