/*
 * Windows builds keep the sign-in in a CredentialManagerVault, owned by the caller.
 */
#include "platform/credential_manager_vault.h"
#include "platform/keychain_vault.h"

std::unique_ptr<CredentialVault> makeKeychainVault()
{
    return std::make_unique<CredentialManagerVault>();
}
