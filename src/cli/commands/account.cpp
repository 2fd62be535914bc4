// Sign-in and account commands: login, logout, register, send-code, reset-password.

#include "cli/cli_app.h"
#include "cli/cli_command.h"
#include "cli/commands/commands.h"
#include "cli/password_input.h"
#include "providers/app_provider.h"
#include "services/v2board_service.h"

using CliText::utf8;

namespace {

// Checks the address, reads the password, then signs in through the provider. Each step that fails
// ends the command with its own exit code.
class Login : public CliCommand
{
public:
    using CliCommand::CliCommand;

    QCoro::Task<int> run() override
    {
        const auto email = cli().invocation().arguments.at(0).trimmed();
        if (email.isEmpty())
            co_return cli().fail(CliApp::kUsage, cli().t("enter_email"));
        int code = CliApp::kOk;
        // With no password to go on with, `code` becomes the exit code of the command.
        const auto password = PasswordInput::read(cli(), PasswordInput::Confirm::No, &code);
        if (!password)
            co_return code;
        // Comes before the first use of the provider, yet after the input, so an empty address or
        // a missing password ends the command before the context is opened.
        cli().openContext();
        if (!co_await cli().provider().login(email, *password))
            co_return cli().failWithState(cli().t("failed"));
        const auto &user = cli().provider().user();
        // The address of the loaded account is preferred; the typed one stands in when the
        // provider holds no user.
        cli().out().set("email", utf8(user ? user->email : email));
        cli().out().note(QStringLiteral("Signed in as ") + (user ? user->email : email));
        co_return CliApp::kOk;
    }
};

// Calls no openContext, so the session has to be open before run starts. Signing out without a
// sign-in still counts as success, and only the wording and "was_signed_in" differ.
class Logout : public CliCommand
{
public:
    using CliCommand::CliCommand;

    QCoro::Task<int> run() override
    {
        // Read before logout, which is meant to change this very state.
        const bool wasSignedIn = cli().provider().authState() == AuthState::authenticated;
        co_await cli().provider().logout();
        cli().out().set("was_signed_in", wasSignedIn);
        cli().out().note(
            wasSignedIn ? QStringLiteral("Signed out") : QStringLiteral("Not signed in"));
        co_return CliApp::kOk;
    }
};

// Creates an account from the address, the emailed code and a new password. Both arguments are
// read by position, so their number has to be checked before run.
class Register : public CliCommand
{
public:
    using CliCommand::CliCommand;

    QCoro::Task<int> run() override
    {
        const auto &invocation = cli().invocation();
        const auto email = invocation.arguments.at(0).trimmed();
        const auto emailCode = invocation.arguments.at(1).trimmed();
        int code = CliApp::kOk;
        const auto password = PasswordInput::readNew(cli(), &code);
        if (!password)
            co_return code;
        cli().openContext();
        // Without --invite, value() answers an empty string, and that is passed on as the invite
        // code.
        if (!co_await cli().provider().registerAccount(
                email, *password, emailCode, invocation.value(QStringLiteral("invite")).trimmed()))
            co_return cli().failWithState(cli().t("failed"));
        cli().out().set("email", utf8(email));
        cli().out().note(cli().t("success_register"));
        co_return CliApp::kOk;
    }
};

// Asks the panel to mail a code, the kind of value that register and reset-password take as their
// second argument. It needs no password, so the context opens right after the address check.
class SendCode : public CliCommand
{
public:
    using CliCommand::CliCommand;

    QCoro::Task<int> run() override
    {
        const auto email = cli().invocation().arguments.at(0).trimmed();
        if (email.isEmpty())
            co_return cli().fail(CliApp::kUsage, cli().t("enter_email"));
        cli().openContext();
        if (!co_await cli().provider().sendEmailCode(email))
            co_return cli().failWithState(cli().t("failed_sent_code"));
        cli().out().note(cli().t("success_sent_code"));
        co_return CliApp::kOk;
    }
};

// Talks to the panel through its own service object instead of the provider, so it opens no
// context and reads success and failure straight from the result.
class ResetPassword : public CliCommand
{
public:
    using CliCommand::CliCommand;

    QCoro::Task<int> run() override
    {
        const auto email = cli().invocation().arguments.at(0).trimmed();
        const auto emailCode = cli().invocation().arguments.at(1).trimmed();
        int code = CliApp::kOk;
        const auto password = PasswordInput::readNew(cli(), &code);
        if (!password)
            co_return code;
        // A client that never carries the sign-in, like the window's reset client.
        V2BoardService client(cli().settings());
        // The client is built from the settings alone, so the language is handed over separately,
        // before the request.
        client.setLanguage(cli().texts().languageCode());
        const auto result = co_await client.resetPassword(email, emailCode, *password);
        // A request can fail without giving a reason; the general text then takes its place. The
        // exit code is the same either way.
        if (!result.success)
            co_return result.failure.failed() ? cli().fail(CliApp::kFailed, result.failure)
                                              : cli().fail(CliApp::kFailed, cli().t("failed"));
        cli().out().note(cli().t("success_reset"));
        co_return CliApp::kOk;
    }
};

} // namespace

namespace CliCommands {

// These makers have the signature of `CommandDef::make`, so the command table can point at them
// while the classes stay private to this unit. Each call builds a new command.
std::unique_ptr<CliCommand> login(CliApp &cli)
{
    return std::make_unique<Login>(cli);
}

std::unique_ptr<CliCommand> logout(CliApp &cli)
{
    return std::make_unique<Logout>(cli);
}

std::unique_ptr<CliCommand> registerAccount(CliApp &cli)
{
    return std::make_unique<Register>(cli);
}

std::unique_ptr<CliCommand> sendCode(CliApp &cli)
{
    return std::make_unique<SendCode>(cli);
}

std::unique_ptr<CliCommand> resetPassword(CliApp &cli)
{
    return std::make_unique<ResetPassword>(cli);
}

} // namespace CliCommands
