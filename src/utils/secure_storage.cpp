#include "secure_storage.h"

#include "credential_vault.h"
#include "preferences_store.h"
#include "strict_base64.h"

#include <qcoro/qcorosignal.h>

#include <chrono>

namespace {

using Outcome = CredentialVault::Outcome;

// Background keychain calls hold the shared state weakly: the storage object owns it alone, so
// once the state is gone so are the storage and, as far as we may assume, its store.
QCoro::Task<void> writeThrough(std::weak_ptr<SecureStorage::VaultState> alive,
    PreferencesStore *store, QString key, QString value, QString fallbackName, QString fallbackText)
{
    CredentialVault *vault = nullptr;
    if (const auto state = alive.lock()) {
        state->pending.begin();
        vault = state->vault;
    }
    if (!vault)
        co_return;
    const auto outcome = co_await vault->write(key, value);
    const auto state = alive.lock();
    if (!state)
        co_return;
    state->pending.end();
    if (outcome == Outcome::Ok || state->cache.value(key) != value)
        co_return;
    // The keychain stopped answering: the preferences keep the value from now on.
    state->usable = false;
    store->setValue(fallbackName, fallbackText);
}

QCoro::Task<void> removeFromVault(std::weak_ptr<SecureStorage::VaultState> alive, QString key)
{
    CredentialVault *vault = nullptr;
    if (const auto state = alive.lock()) {
        state->pending.begin();
        vault = state->vault;
    }
    if (!vault)
        co_return;
    co_await vault->remove(key);
    if (const auto state = alive.lock())
        state->pending.end();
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
    // Only this object holds its state, and nothing strong is kept across a wait: a storage
    // destroyed while the keychain answers lets `alive` expire, and the load ends untouched.
    const std::weak_ptr<VaultState> alive = m_vault;
    CredentialVault *const vault = m_vault->vault;
    if (!vault || m_vault->loaded)
        co_return;
    for (const auto &key : std::as_const(keys)) {
        const auto read = co_await vault->read(key);
        if (alive.expired())
            co_return;
        if (read.outcome == Outcome::Unavailable) {
            m_vault->usable = false;
            co_return;
        }
        if (read.outcome == Outcome::Ok) {
            m_vault->cache.insert(key, read.value);
            removeStored(key); // a copy left by a run without a keychain is stale
            continue;
        }
        // Not in the keychain yet: move what the preferences hold.
        const auto stored = storedValue(key);
        if (!stored)
            continue;
        const auto written = co_await vault->write(key, *stored);
        if (alive.expired())
            co_return;
        if (written != Outcome::Ok) {
            m_vault->usable = false;
            co_return;
        }
        m_vault->cache.insert(key, *stored);
        removeStored(key);
    }
    m_vault->loaded = true;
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
    PendingCalls *const calls = &m_vault->pending;
    if (calls->count() == 0)
        co_return;
    // Woken by the last call's end, or by the storage going away (the counter goes with it and
    // says so). The wake-up is heard on a relay in this frame: the awaiter resumes through a
    // queued call, which a destroyed counter would never deliver. Bounded even for a keychain
    // that ignores its own time-out.
    PendingCalls relay;
    QObject::connect(calls, &PendingCalls::drained, &relay, &PendingCalls::drained);
    co_await qCoro(&relay, &PendingCalls::drained, std::chrono::seconds(10));
}

void SecureStorage::removeStored(const QString &key)
{
    m_store.remove(QString::fromLatin1(kPrefix) + key);
    m_store.remove(key);
}
