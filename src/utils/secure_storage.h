#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class PreferencesStore;

/// Keeps panel credentials in the preferences store obscured instead of in the clear: a
/// byte-wise mix with the configured key and salt, then Base64, under "secure_" + key.
class SecureStorage
{
public:
    static constexpr auto kPrefix = "secure_";

    /// `key` and `salt` must be non-empty; the store must outlive this object.
    SecureStorage(PreferencesStore &store, QString key, QString salt);

    /// Never fails outward: on failure nothing is stored and an older value stays.
    void saveSecureData(const QString &key, const QString &value);
    /// The obscured entry, else the plain entry `key`; a corrupt obscured entry also falls back
    /// to the plain entry (normally absent).
    [[nodiscard]] std::optional<QString> getSecureData(const QString &key) const;
    /// Removes the obscured and the plain entry.
    void removeSecureData(const QString &key);

    [[nodiscard]] QString _encrypt(const QString &value) const;
    /// nullopt for malformed Base64 or bytes that are not UTF-8.
    [[nodiscard]] std::optional<QString> _decrypt(const QString &stored) const;

private:
    [[nodiscard]] QByteArray mix(QByteArray bytes) const;

    PreferencesStore &m_store;
    QByteArray m_key;
    QByteArray m_salt;
};
