/*
 * Routes a command's words to standard output or standard error and, in JSON mode, gathers its
 * results into one document. Members collect in m_result through set until finish moves them out
 * and writes them, so finish belongs after the last result. Confirmations move to standard error
 * beside a document, which keeps standard output parseable. All output passes through one private
 * write, so muting silences everything at once. The CliText helpers measure and align columns for
 * text results.
 */
#include "cli/cli_output.h"

#include "cli/cli_format.h"
#include "platform/terminal.h"

#include <algorithm>
#include <numeric>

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

// Both calls are made in either mode: set drops the value in text mode and print drops the text in
// JSON mode, so exactly one of them takes effect.
void CliOutput::show(const char *key, OrderedJson value, const QString &text)
{
    set(key, std::move(value));
    print(text);
}

void CliOutput::set(const char *key, OrderedJson value)
{
    // Text output shows none of the document.
    if (!m_json)
        return;
    // Setting a key again replaces its value in place, so the document keeps one member per key,
    // at the position where it was first set.
    const auto same = std::find_if(m_result.begin(), m_result.end(),
        [key](const auto &member) { return member.first == key; });
    if (same != m_result.end())
        same->second = std::move(value);
    else
        m_result.emplace_back(key, std::move(value));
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

// Hands `code` back so that a caller can report and return in one statement. A later failure
// replaces the kept message.
int CliOutput::fail(int code, const QString &message)
{
    m_error = message;
    warn(message);
    return code;
}

void CliOutput::finish(bool ok)
{
    if (!m_json)
        return;
    OrderedJson document = OrderedJson::object();
    // Room for the members plus "ok" and "error", so the object does not regrow while it is
    // filled.
    document.get_ref<OrderedJson::object_t &>().reserve(m_result.size() + 2);
    document["ok"] = ok;
    if (!ok)
        document["error"] = CliText::utf8(m_error);
    for (auto &[key, value] : m_result)
        document[key] = std::move(value);
    m_result.clear();
    write(stdout, QString::fromStdString(document.dump(2)) + u'\n');
}

namespace CliText {

int displayWidth(const QString &text)
{
    // Counts UTF-16 units. A character beyond U+FFFF is two surrogates, both outside the wide
    // ranges, so it adds 1 + 1 = 2 columns.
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
    // Each cell's width is measured once: a list of 40,000 nodes has 200,000 cells.
    QList<QList<int>> cellWidths;
    cellWidths.reserve(rows.size());
    QList<int> widths;
    qsizetype characters = 0;
    for (const auto &row : rows) {
        QList<int> &measured = cellWidths.emplace_back();
        measured.reserve(row.size());
        for (qsizetype i = 0; i < row.size(); ++i) {
            // Rows may differ in length: `widths` grows to the longest one, a column at a time.
            if (widths.size() <= i)
                widths.append(0);
            measured.append(displayWidth(row[i]));
            widths[i] = std::max(widths[i], measured.back());
            characters += row[i].size();
        }
    }
    QString text;
    // An upper bound: the texts, two blanks per column and a line feed per row, and at most a full
    // column of padding per cell.
    text.reserve(characters + rows.size() * (2 * widths.size() + 1)
        + rows.size() * std::accumulate(widths.cbegin(), widths.cend(), qsizetype(0)));
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const auto &row = rows[r];
        for (qsizetype i = 0; i < row.size(); ++i) {
            text += row[i];
            // The last cell gets no padding, so lines carry no trailing blanks. In a column 5
            // wide, a cell of width 2 is followed by 3 + 2 = 5 blanks.
            if (i + 1 < row.size())
                text.resize(text.size() + std::max(0, widths[i] - cellWidths[r][i]) + 2, u' ');
        }
        text += u'\n';
    }
    return text;
}

} // namespace CliText
