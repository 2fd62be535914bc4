#include "platform/terminal.h"

#include <QByteArray>

#include <io.h>
#include <windows.h>

namespace Terminal {

bool isTerminal(std::FILE *stream)
{
    return ::_isatty(::_fileno(stream)) != 0;
}

std::optional<QString> readHiddenLine(const QString &prompt)
{
    if (!isTerminal(stdin))
        return std::nullopt;
    const auto promptBytes = prompt.toUtf8();
    std::fputs(promptBytes.constData(), stderr);
    std::fflush(stderr);

    HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD saved = 0;
    const bool haveSaved = ::GetConsoleMode(input, &saved) != 0;
    if (haveSaved)
        ::SetConsoleMode(input, saved & ~DWORD(ENABLE_ECHO_INPUT));
    // Read UTF-16 from the console so non-ASCII passwords survive the code page.
    QString line;
    bool ended = false;
    for (;;) {
        wchar_t c = 0;
        DWORD read = 0;
        if (!::ReadConsoleW(input, &c, 1, &read, nullptr) || read == 0) {
            ended = true;
            break;
        }
        if (c == L'\n')
            break;
        if (c != L'\r')
            line.append(QChar(char16_t(c)));
    }
    if (haveSaved)
        ::SetConsoleMode(input, saved);
    std::fputs("\n", stderr);
    if (ended && line.isEmpty())
        return std::nullopt;
    return line;
}

} // namespace Terminal
