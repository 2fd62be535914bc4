#pragma once

#include <memory>

class CliApp;
class CliCommand;

// The makers of the commands, one per row of the command table; each group's file holds its
// commands.
namespace CliCommands {

// account.cpp
std::unique_ptr<CliCommand> login(CliApp &cli);
std::unique_ptr<CliCommand> logout(CliApp &cli);
std::unique_ptr<CliCommand> registerAccount(CliApp &cli);
std::unique_ptr<CliCommand> sendCode(CliApp &cli);
std::unique_ptr<CliCommand> resetPassword(CliApp &cli);
// overview.cpp
std::unique_ptr<CliCommand> status(CliApp &cli);
std::unique_ptr<CliCommand> account(CliApp &cli);
std::unique_ptr<CliCommand> notices(CliApp &cli);
// nodes.cpp
std::unique_ptr<CliCommand> nodes(CliApp &cli);
std::unique_ptr<CliCommand> select(CliApp &cli);
std::unique_ptr<CliCommand> latency(CliApp &cli);
// connection.cpp
std::unique_ptr<CliCommand> connectAndWait(CliApp &cli);
std::unique_ptr<CliCommand> disconnect(CliApp &cli);
// shop.cpp
std::unique_ptr<CliCommand> plans(CliApp &cli);
std::unique_ptr<CliCommand> orders(CliApp &cli);
std::unique_ptr<CliCommand> cancelOrder(CliApp &cli);
std::unique_ptr<CliCommand> redeem(CliApp &cli);
// buy.cpp
std::unique_ptr<CliCommand> buy(CliApp &cli);
// diagnostics.cpp
std::unique_ptr<CliCommand> config(CliApp &cli);
std::unique_ptr<CliCommand> parse(CliApp &cli);
std::unique_ptr<CliCommand> exportConfig(CliApp &cli);

} // namespace CliCommands
