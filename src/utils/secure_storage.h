#pragma once

#include "pending_calls.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class CredentialVault;
class PreferencesStore;

/// Keeps panel credentials in the operating system's keychain where one answers; otherwise in
/// the preferences store obscured instead of in the clear: a byte-wise mix with the configured
/// key and salt, then Base64, under "secure_" + key.
class SecureStorage
{
public:
    static constexpr auto kPrefix = "secure_";

    /// `key` and `salt` must be non-empty; the store and `vault` must outlive this object.
    SecureStorage(
        PreferencesStore &store, QString key, QString salt, CredentialVault *vault = nullptr);
    ~SecureStorage();

    /// Reads `keys` from the keychain once, before the first `getSecureData`; a sign-in still
    /// kept in the preferences moves into the keychain and its entries are removed. Without a
    /// keychain that answers, everything stays in the preferences.
    QCoro::Task<void> load(QStringList keys);
    /// Whether the keychain holds the credentials (after `load`).
    [[nodiscard]] bool usesVault() const;

    /// Never fails outward: on failure nothing is stored and an older value stays. The keychain
    /// write runs in the background; should it fail, the value goes to the preferences.
    void saveSecureData(const QString &key, const QString &value);
    /// The obscured entry, else the plain entry `key`; a corrupt obscured entry also falls back
    /// to the plain entry (normally absent).
    [[nodiscard]] std::optional<QString> getSecureData(const QString &key) const;
    /// Removes the obscured and the plain entry, and the keychain's.
    void removeSecureData(const QString &key);
    /// Waits until the keychain writes and removals started so far have ended (each is bounded
    /// by the keychain's own time-out): a program about to exit calls it after a sign-in or a
    /// sign-out, so the keychain is not left with the old state.
    QCoro::Task<void> settle();

    /// Obscures `value` for the preference file (the key and salt are settings): it keeps the
    /// value from being read at a glance, it does not encrypt it. The keychain holds the
    /// secret; this copy is the fallback where no keychain works.
    [[nodiscard]] QString _encrypt(const QString &value) const;
    /// Undoes _encrypt; nullopt for malformed Base64 or bytes that are not UTF-8.
    [[nodiscard]] std::optional<QString> _decrypt(const QString &stored) const;

    /// Owned by the storage alone; work that outlives a call holds it weakly.
    struct VaultState
    {
        CredentialVault *vault = nullptr;
        bool usable = true;
        bool loaded = false;
        PendingCalls pending; // keychain writes and removals under way
        QHash<QString, QString> cache;
    };

private:
    [[nodiscard]] QByteArray mix(QByteArray bytes) const;
    [[nodiscard]] bool vaultActive() const;
    [[nodiscard]] std::optional<QString> storedValue(const QString &key) const;
    void removeStored(const QString &key);

    PreferencesStore &m_store;
    QByteArray m_key;
    QByteArray m_salt;
    std::shared_ptr<VaultState> m_vault;
};
