#include "platform/terminal.h"

#include <QByteArray>

#include <algorithm>
#include <io.h>
#include <windows.h>

namespace Terminal {

namespace {

// WriteConsoleW is given the text in pieces of at most this many UTF-16 units: old consoles
// refuse large writes.
constexpr qsizetype kConsoleChunk = 8192;

HANDLE standardHandle(std::FILE *stream)
{
    return ::GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
}

bool isUsable(HANDLE handle)
{
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

bool isConsole(HANDLE handle)
{
    DWORD mode = 0;
    return isUsable(handle) && ::GetConsoleMode(handle, &mode) != 0;
}

void writeConsole(HANDLE console, const QString &text)
{
    const auto *data = reinterpret_cast<const wchar_t *>(text.utf16());
    qsizetype left = text.size();
    while (left > 0) {
        qsizetype chunk = std::min(left, kConsoleChunk);
        // A surrogate pair stays in one piece.
        if (chunk < left && QChar::isHighSurrogate(char16_t(data[chunk - 1])))
            --chunk;
        DWORD written = 0;
        if (!::WriteConsoleW(console, data, DWORD(chunk), &written, nullptr) || written == 0)
            return;
        data += written;
        left -= qsizetype(written);
    }
}

} // namespace

bool isTerminal(std::FILE *stream)
{
    return ::_isatty(::_fileno(stream)) != 0;
}

void write(std::FILE *stream, const QString &text)
{
    // What the C library still holds goes out first.
    std::fflush(stream);
    const HANDLE handle = standardHandle(stream);
    if (isConsole(handle)) {
        // Bytes would be read in the console's code page: "???" for what it cannot show.
        writeConsole(handle, text);
        return;
    }
    const auto bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

void attachParentConsole()
{
    // Redirected output, or a program with a console of its own: the handles are there.
    if (isUsable(::GetStdHandle(STD_OUTPUT_HANDLE)))
        return;
    if (!::AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    const HANDLE console = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (!isUsable(console))
        return;
    ::SetStdHandle(STD_OUTPUT_HANDLE, console);
    if (!isUsable(::GetStdHandle(STD_ERROR_HANDLE)))
        ::SetStdHandle(STD_ERROR_HANDLE, console);
}

std::optional<QString> readHiddenLine(const QString &prompt)
{
    if (!isTerminal(stdin))
        return std::nullopt;
    write(stderr, prompt);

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
    write(stderr, QStringLiteral("\n"));
    if (ended && line.isEmpty())
        return std::nullopt;
    return line;
}

} // namespace Terminal
