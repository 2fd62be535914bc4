/*
 * Implements the terminal functions with POSIX calls: output goes out as flushed UTF-8, and hidden
 * input works by switching the terminal's echo off around one line.
 */
#include "platform/terminal.h"

#include <QByteArray>

#include <termios.h>
#include <unistd.h>

namespace Terminal {

bool isTerminal(std::FILE *stream)
{
    return ::isatty(::fileno(stream)) == 1;
}

void write(std::FILE *stream, const QString &text)
{
    const auto bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

void attachParentConsole()
{ }

std::optional<QString> readHiddenLine(const QString &prompt)
{
    if (!isTerminal(stdin))
        return std::nullopt;
    write(stderr, prompt);

    termios saved{};
    const bool haveSaved = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (haveSaved) {
        // Changes a copy, so that saved can restore the exact settings later.
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // ECHONL still shows the final line feed, so later output starts on a new line.
        quiet.c_lflag |= tcflag_t(ECHONL);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    // Collects raw bytes and decodes them together at the end, since one UTF-8 character may span
    // several reads.
    QByteArray line;
    bool ended = false;
    for (;;) {
        const int c = std::fgetc(stdin);
        if (c == EOF) {
            ended = true;
            break;
        }
        if (c == '\n')
            break;
        line.append(char(c));
    }
    if (haveSaved)
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    // End of input gives nullopt only when nothing was read; "ab" followed by it still returns
    // "ab".
    if (ended && line.isEmpty())
        return std::nullopt;
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

} // namespace Terminal
