#include "secure_storage.h"

#include "preferences_store.h"
#include "strict_base64.h"

SecureStorage::SecureStorage(PreferencesStore &store, QString key, QString salt)
    : m_store(store)
    , m_key(key.toUtf8())
    , m_salt(salt.toUtf8())
{ }

QByteArray SecureStorage::mix(QByteArray bytes) const
{
    if (m_key.isEmpty() || m_salt.isEmpty())
        return bytes;
    // Both indices restart at every value; the mix is its own inverse.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i]
            = static_cast<char>(bytes[i] ^ m_key[i % m_key.size()] ^ m_salt[i % m_salt.size()]);
    return bytes;
}

QString SecureStorage::_encrypt(const QString &value) const
{
    return QString::fromLatin1(mix(value.toUtf8()).toBase64());
}

std::optional<QString> SecureStorage::_decrypt(const QString &stored) const
{
    const auto bytes = StrictBase64::decode(stored.toLatin1());
    if (!bytes || stored.contains(u'-') || stored.contains(u'_'))
        return std::nullopt;
    return StrictBase64::utf8(mix(*bytes));
}

void SecureStorage::saveSecureData(const QString &key, const QString &value)
{
    if (m_key.isEmpty() || m_salt.isEmpty())
        return;
    m_store.setValue(QString::fromLatin1(kPrefix) + key, _encrypt(value));
}

std::optional<QString> SecureStorage::getSecureData(const QString &key) const
{
    const auto stored = m_store.getString(QString::fromLatin1(kPrefix) + key);
    if (stored) {
        if (auto value = _decrypt(*stored))
            return value;
    }
    return m_store.getString(key);
}

void SecureStorage::removeSecureData(const QString &key)
{
    m_store.remove(QString::fromLatin1(kPrefix) + key);
    m_store.remove(key);
}
