/*
 * Reads a password either as one line of redirected standard input or through a terminal prompt.
 * The option is tested before the terminal check, so piped input works; every failure is reported
 * through the CLI, puts the exit status in `*code` and yields nullopt. readNew() builds on read()
 * and adds the length rule.
 */
#include "cli/password_input.h"

#include "cli/cli_app.h"
#include "platform/terminal.h"

#include <QByteArray>

#include <cstdio>

namespace PasswordInput {

namespace {

std::optional<QString> readStdinLine(CliApp &cli, int *code)
{
    QByteArray line;
    // `c` is an int so that EOF stays distinct from the byte 0xFF; reading stops after one line.
    for (int c = std::fgetc(stdin); c != EOF && c != '\n'; c = std::fgetc(stdin))
        line.append(char(c));
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.isEmpty()) {
        *code = cli.fail(CliApp::kUsage, cli.t("enter_password"));
        return std::nullopt;
    }
    return QString::fromUtf8(line);
}

} // namespace

std::optional<QString> read(CliApp &cli, Confirm confirm, int *code)
{
    *code = CliApp::kOk;
    if (cli.invocation().has(QStringLiteral("password-stdin")))
        return readStdinLine(cli, code);
    if (!Terminal::isTerminal(stdin)) {
        *code = cli.fail(CliApp::kUsage,
            QStringLiteral("standard input is not a terminal: pass the password with "
                           "--password-stdin"));
        return std::nullopt;
    }
    const auto password = Terminal::readHiddenLine(cli.t("password") + QStringLiteral(": "));
    if (!password || password->isEmpty()) {
        *code = cli.fail(CliApp::kUsage, cli.t("enter_password"));
        return std::nullopt;
    }
    if (confirm == Confirm::Yes) {
        const auto again
            = Terminal::readHiddenLine(cli.t("confirm_password") + QStringLiteral(": "));
        if (!again || *again != *password) {
            *code = cli.fail(CliApp::kUsage, cli.t("password_mismatch"));
            return std::nullopt;
        }
    }
    return password;
}

std::optional<QString> readNew(CliApp &cli, int *code)
{
    auto password = read(cli, Confirm::Yes, code);
    // size() counts UTF-16 units: "abcde" (5) is refused, "abcdef" (6) passes.
    if (password && password->size() < 6) {
        *code = cli.fail(CliApp::kUsage, cli.t("password_too_short"));
        return std::nullopt;
    }
    return password;
}

} // namespace PasswordInput
