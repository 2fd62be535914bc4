#pragma once

#include <qcoro/qcorotask.h>

class CliApp;

/// One run of one velmora-cli command. The command table (cli_commands.cpp) makes it; the
/// dispatcher checks its arguments, opens what the table asks for and runs it. It lives until
/// the run has ended, so its coroutines may use its members after every wait.
class CliCommand
{
public:
    explicit CliCommand(CliApp &cli)
        : m_cli(cli)
    { }
    virtual ~CliCommand() = default;
    CliCommand(const CliCommand &) = delete;
    CliCommand &operator=(const CliCommand &) = delete;

    /// Checks what was typed before anything is opened or asked; CliApp::kOk to go on, else
    /// the exit status after reporting the problem.
    [[nodiscard]] virtual int checkArguments();
    /// Whether it shows the account or the nodes and says itself when they came from the cache
    /// (CliApp::shownFromCache); the others are warned about an unanswered panel for them.
    [[nodiscard]] virtual bool showsCache() const { return false; }
    virtual QCoro::Task<int> run() = 0;

protected:
    [[nodiscard]] CliApp &cli() const { return m_cli; }

private:
    CliApp &m_cli;
};
