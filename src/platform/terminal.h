#pragma once

#include <QString>

#include <cstdio>
#include <optional>

/// The text terminal a command-line front end talks to.
namespace Terminal {

/// Whether `stream` (stdin, stdout or stderr) is attached to a terminal.
[[nodiscard]] bool isTerminal(std::FILE *stream);

/// Writes `prompt` to standard error and reads one line from the terminal on standard input
/// with echo switched off; the echo is restored afterwards. nullopt when standard input is not
/// a terminal or the input ended before a line feed.
[[nodiscard]] std::optional<QString> readHiddenLine(const QString &prompt);

} // namespace Terminal
