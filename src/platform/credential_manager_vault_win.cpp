/*
 * Stores, reads and deletes values in the Windows credential store under a name made of service
 * and key. All three operations build that name through targetName, so a change to it makes
 * existing credentials unreachable. The coroutines contain no wait: the system calls run on the
 * calling thread. write goes through readNow again to confirm what was stored.
 */
#include "platform/credential_manager_vault.h"
#include "utils/log_categories.h"

#include <string>
#include <windows.h>
// After windows.h, whose types it uses.
#include <wincred.h>

using Outcome = CredentialVault::Outcome;

namespace {

std::wstring wide(const QString &text)
{
    return text.toStdWString();
}

} // namespace

CredentialManagerVault::CredentialManagerVault(QString service)
    : m_service(std::move(service))
{ }

QString CredentialManagerVault::targetName(const QString &key) const
{
    return m_service + QLatin1Char('/') + key;
}

CredentialVault::Read CredentialManagerVault::readNow(const QString &key) const
{
    Read result;
    const auto target = wide(targetName(key));
    PCREDENTIALW credential = nullptr;
    // A missing credential is kept apart from a store that cannot be used. GetLastError has to be
    // read before another system call can replace its value.
    if (!::CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
        result.outcome
            = ::GetLastError() == ERROR_NOT_FOUND ? Outcome::NotFound : Outcome::Unavailable;
        return result;
    }
    result.outcome = Outcome::Ok;
    // The blob has no terminating zero, so its size must be passed. The text is copied out before
    // CredFree releases the buffer.
    result.value = QString::fromUtf8(reinterpret_cast<const char *>(credential->CredentialBlob),
        static_cast<qsizetype>(credential->CredentialBlobSize));
    ::CredFree(credential);
    return result;
}

QCoro::Task<CredentialVault::Read> CredentialManagerVault::read(QString key)
{
    co_return readNow(key);
}

QCoro::Task<Outcome> CredentialManagerVault::write(QString key, QString value)
{
    QByteArray blob = value.toUtf8();
    // The limit of 2560 applies to UTF-8 bytes, not characters: of Chinese characters at three
    // bytes each, 853 fit (2559 bytes) and 854 do not.
    if (blob.size() > kMaxBlobBytes) {
        qCDebug(lcApp).noquote() << QStringLiteral("凭据过大，改用本地存储");
        co_return Outcome::Unavailable;
    }
    // The structure takes non-const pointers into these strings and the blob, so all three are
    // mutable locals that live past CredWriteW.
    auto target = wide(targetName(key));
    auto user = wide(m_service);
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target.data();
    credential.UserName = user.data();
    // Keeps the credential across sign-outs, for this user on this computer only.
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(blob.data());
    // Replaces an existing credential of the same name and type.
    if (!::CredWriteW(&credential, 0)) {
        qCDebug(lcApp).noquote() << QStringLiteral("凭据管理器写入失败，改用本地存储");
        co_return Outcome::Unavailable;
    }
    // Only what reads back whole counts as kept.
    const auto back = readNow(key);
    co_return back.outcome == Outcome::Ok &&back.value == value ? Outcome::Ok
                                                                : Outcome::Unavailable;
}

QCoro::Task<Outcome> CredentialManagerVault::remove(QString key)
{
    const auto target = wide(targetName(key));
    // A credential that is already gone counts as removed, so repeating the call succeeds.
    if (::CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0) || ::GetLastError() == ERROR_NOT_FOUND)
        co_return Outcome::Ok;
    co_return Outcome::Unavailable;
}
