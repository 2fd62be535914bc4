#include "cli/cli_output.h"

#include "cli/cli_format.h"
#include "platform/terminal.h"

#include <algorithm>

CliOutput::CliOutput(bool json, bool quiet)
    : m_json(json)
    , m_quiet(quiet)
{ }

void CliOutput::write(std::FILE *stream, const QString &text) const
{
    if (!m_muted)
        Terminal::write(stream, text);
}

// Single-line fields (names, titles) are escaped where they are read, line feeds included;
// here the whole text is, line feeds kept. The JSON document keeps the raw texts: JSON escapes
// them itself.
void CliOutput::print(const QString &text) const
{
    if (!m_json)
        write(stdout,
            CliFormat::printable(
                text.endsWith(u'\n') ? text : text + u'\n', CliFormat::LineBreaks::Keep));
}

void CliOutput::show(const char *key, OrderedJson value, const QString &text)
{
    set(key, std::move(value));
    print(text);
}

void CliOutput::set(const char *key, OrderedJson value)
{
    m_result[key] = std::move(value);
}

void CliOutput::note(const QString &text) const
{
    if (!m_quiet)
        notice(text);
}

void CliOutput::notice(const QString &text) const
{
    // With --json, standard output carries the document only.
    write(
        m_json ? stderr : stdout, CliFormat::printable(text + u'\n', CliFormat::LineBreaks::Keep));
}

void CliOutput::warn(const QString &text) const
{
    write(stderr,
        CliFormat::printable(
            QStringLiteral("velmora-cli: ") + text + u'\n', CliFormat::LineBreaks::Keep));
}

void CliOutput::progress(const QString &text) const
{
    write(stderr, text);
}

int CliOutput::fail(int code, const QString &message)
{
    m_error = message;
    warn(message);
    return code;
}

void CliOutput::finish(bool ok) const
{
    if (!m_json)
        return;
    OrderedJson document = OrderedJson::object();
    document["ok"] = ok;
    if (!ok)
        document["error"] = CliText::utf8(m_error);
    for (const auto &[key, value] : m_result.items())
        document[key] = value;
    write(stdout, QString::fromStdString(document.dump(2)) + u'\n');
}

namespace CliText {

int displayWidth(const QString &text)
{
    int width = 0;
    for (const auto ch : text) {
        const auto u = ch.unicode();
        const bool wide = (u >= 0x1100 && u <= 0x115f) || (u >= 0x2e80 && u <= 0xa4cf)
            || (u >= 0xac00 && u <= 0xd7a3) || (u >= 0xf900 && u <= 0xfaff)
            || (u >= 0xfe30 && u <= 0xfe4f) || (u >= 0xff00 && u <= 0xff60)
            || (u >= 0xffe0 && u <= 0xffe6);
        width += wide ? 2 : 1;
    }
    return width;
}

QString table(const QList<QStringList> &rows)
{
    QList<int> widths;
    for (const auto &row : rows) {
        for (qsizetype i = 0; i < row.size(); ++i) {
            if (widths.size() <= i)
                widths.append(0);
            widths[i] = std::max(widths[i], displayWidth(row[i]));
        }
    }
    const auto padded = [](const QString &cell, int width) -> QString {
        return cell + QString(std::max(0, width - displayWidth(cell)), u' ');
    };
    QString text;
    for (const auto &row : rows) {
        QString line;
        for (qsizetype i = 0; i < row.size(); ++i)
            line += i + 1 < row.size() ? padded(row[i], widths[i]) + QStringLiteral("  ") : row[i];
        text += line + u'\n';
    }
    return text;
}

} // namespace CliText
