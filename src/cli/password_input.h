#pragma once

#include <QString>

#include <optional>

class CliApp;

// Passwords for velmora-cli: never an argument; from the first line of standard input with
// --password-stdin, else asked for on the terminal without echo.
namespace PasswordInput {

enum class Confirm { No, Yes };

/// The password, or nullopt after reporting why there is none (`*code` then holds the exit
/// status).
[[nodiscard]] std::optional<QString> read(CliApp &cli, Confirm confirm, int *code);
/// A new password (registration, reset): confirmed and at least 6 characters.
[[nodiscard]] std::optional<QString> readNew(CliApp &cli, int *code);

} // namespace PasswordInput
