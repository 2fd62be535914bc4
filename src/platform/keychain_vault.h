#pragma once

#include "utils/credential_vault.h"

#include <memory>

/// The operating system's keychain for the stored sign-in: QtKeychain's Secret Service on Linux,
/// the Credential Manager on Windows.
[[nodiscard]] std::unique_ptr<CredentialVault> makeKeychainVault();
