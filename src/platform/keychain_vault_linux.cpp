/*
 * Linux builds keep the sign-in in a KeychainVault, owned by the caller.
 */
#include "platform/keychain_vault.h"

std::unique_ptr<CredentialVault> makeKeychainVault()
{
    return std::make_unique<KeychainVault>();
}
