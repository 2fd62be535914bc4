#pragma once

#include <QString>

#include <cstdio>
#include <optional>

/// The text terminal a command-line front end talks to.
namespace Terminal {

/// Whether `stream` (stdin, stdout or stderr) is attached to a terminal.
[[nodiscard]] bool isTerminal(std::FILE *stream);

/// Writes `text` to `stream` (stdout or stderr) and flushes it. A Windows console is given the
/// text as UTF-16, which it shows in every language whatever its code page; pipes, files and
/// other terminals get UTF-8 bytes.
void write(std::FILE *stream, const QString &text);

/// Lets a program without a console of its own (the window on Windows) print to the console it
/// was started from, when its output is not redirected. Nothing happens elsewhere.
void attachParentConsole();

/// Writes `prompt` to standard error and reads one line from the terminal on standard input
/// with echo switched off; the echo is restored afterwards. nullopt when standard input is not
/// a terminal or the input ended before a line feed.
[[nodiscard]] std::optional<QString> readHiddenLine(const QString &prompt);

} // namespace Terminal
