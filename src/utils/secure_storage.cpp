#include "secure_storage.h"

#include "credential_vault.h"
#include "preferences_store.h"
#include "strict_base64.h"

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace {

using Outcome = CredentialVault::Outcome;

// Background keychain writes hold the shared state, never the storage object itself.
QCoro::Task<void> writeThrough(std::shared_ptr<SecureStorage::VaultState> state,
    PreferencesStore *store, QString key, QString value, QString fallbackName, QString fallbackText)
{
    ++state->pending;
    const auto outcome = co_await state->vault->write(key, value);
    --state->pending;
    if (outcome == Outcome::Ok || state->cache.value(key) != value)
        co_return;
    // The keychain stopped answering: the preferences keep the value from now on.
    state->usable = false;
    store->setValue(fallbackName, fallbackText);
}

QCoro::Task<void> removeFromVault(std::shared_ptr<SecureStorage::VaultState> state, QString key)
{
    ++state->pending;
    co_await state->vault->remove(key);
    --state->pending;
}

} // namespace

SecureStorage::SecureStorage(
    PreferencesStore &store, QString key, QString salt, CredentialVault *vault)
    : m_store(store)
    , m_key(key.toUtf8())
    , m_salt(salt.toUtf8())
    , m_vault(std::make_shared<VaultState>())
{
    m_vault->vault = vault;
}

SecureStorage::~SecureStorage() = default;

bool SecureStorage::vaultActive() const
{
    return m_vault->vault && m_vault->usable && m_vault->loaded;
}

bool SecureStorage::usesVault() const
{
    return vaultActive();
}

QCoro::Task<void> SecureStorage::load(QStringList keys)
{
    const std::weak_ptr<VaultState> alive = m_vault;
    const auto state = m_vault;
    if (!state->vault || state->loaded)
        co_return;
    for (const auto &key : std::as_const(keys)) {
        const auto read = co_await state->vault->read(key);
        if (alive.expired())
            co_return;
        if (read.outcome == Outcome::Unavailable) {
            state->usable = false;
            co_return;
        }
        if (read.outcome == Outcome::Ok) {
            state->cache.insert(key, read.value);
            removeStored(key); // a copy left by a run without a keychain is stale
            continue;
        }
        // Not in the keychain yet: move what the preferences hold.
        const auto stored = storedValue(key);
        if (!stored)
            continue;
        const auto written = co_await state->vault->write(key, *stored);
        if (alive.expired())
            co_return;
        if (written != Outcome::Ok) {
            state->usable = false;
            co_return;
        }
        state->cache.insert(key, *stored);
        removeStored(key);
    }
    state->loaded = true;
}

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
    const QString name = QString::fromLatin1(kPrefix) + key;
    if (!vaultActive()) {
        m_store.setValue(name, _encrypt(value));
        return;
    }
    m_vault->cache.insert(key, value);
    writeThrough(m_vault, &m_store, key, value, name, _encrypt(value));
}

std::optional<QString> SecureStorage::getSecureData(const QString &key) const
{
    if (vaultActive()) {
        const auto it = m_vault->cache.constFind(key);
        if (it != m_vault->cache.cend())
            return *it;
    }
    return storedValue(key);
}

std::optional<QString> SecureStorage::storedValue(const QString &key) const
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
    removeStored(key);
    m_vault->cache.remove(key);
    if (m_vault->vault && m_vault->usable)
        removeFromVault(m_vault, key);
}

QCoro::Task<void> SecureStorage::settle()
{
    // The state, not this object: a storage destroyed meanwhile ends the wait.
    const std::weak_ptr<VaultState> alive = m_vault;
    // Bounded even for a keychain that ignores its time-out.
    for (int waited = 0; waited < 1000; ++waited) {
        const auto state = alive.lock();
        if (!state || state->pending == 0)
            co_return;
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    }
}

void SecureStorage::removeStored(const QString &key)
{
    m_store.remove(QString::fromLatin1(kPrefix) + key);
    m_store.remove(key);
}
