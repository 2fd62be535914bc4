#pragma once

#include "models/v2board_models.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

/// Where a command's words go. Results go to standard output as text, or into the one JSON
/// document written when the command ends; everything else goes to standard error. Texts from
/// the panel reach the terminal only through here, with their control characters made visible.
class CliOutput
{
public:
    CliOutput(bool json, bool quiet);

    [[nodiscard]] bool json() const { return m_json; }
    [[nodiscard]] bool quiet() const { return m_quiet; }

    /// A result as text; with --json it is left out (the document carries it).
    void print(const QString &text) const;
    /// A result both ways: `value` under `key` in the document, `text` on the terminal.
    void show(const char *key, OrderedJson value, const QString &text);
    /// A member of the document only.
    void set(const char *key, OrderedJson value);
    /// Confirmations and progress: standard output, or standard error beside a JSON document;
    /// --quiet leaves them out.
    void note(const QString &text) const;
    /// What the user must see even with --quiet (a payment address), where `note` would put it.
    void notice(const QString &text) const;
    /// "velmora-cli: " and `text` on standard error, without failing the command.
    void warn(const QString &text) const;
    /// Raw bytes on standard error (a progress line rewritten in place).
    void progress(const QString &text) const;
    /// Reports the failure on standard error and keeps it for the document; answers `code`.
    int fail(int code, const QString &message);

    /// Writes the JSON document (with --json): "ok" is `ok`, and a failure adds "error".
    void finish(bool ok);
    /// From now on nothing is written: the command is running to its end after a termination
    /// request, and the process ends as though it had been cut short.
    void mute() { m_muted = true; }

private:
    void write(std::FILE *stream, const QString &text) const;

    bool m_json;
    bool m_quiet;
    bool m_muted = false;
    // The document's members in order. Not a JSON object: its members are copied, not moved,
    // whenever it grows, and a list of 40,000 nodes with them.
    std::vector<std::pair<std::string, OrderedJson>> m_result;
    QString m_error;
};

namespace CliText {

/// Terminal columns of a text: East Asian wide characters take two.
[[nodiscard]] int displayWidth(const QString &text);
/// Rows of cells as aligned columns, two blanks apart.
[[nodiscard]] QString table(const QList<QStringList> &rows);
[[nodiscard]] inline std::string utf8(const QString &text)
{
    return text.toStdString();
}

} // namespace CliText
