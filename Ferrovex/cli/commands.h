// The tool's commands. Each group adds its commands to the parser; main runs the one the
// user chose.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fvx::cli {

// Options that several commands share.
struct CommonOptions {
    bool json = false;  // one JSON document on standard output
    bool yes = false;   // no confirmation, also on a terminal
};

struct Command {
    CLI::App* parser;
    std::function<int()> run;  // returns the exit status
};

class Commands {
public:
    Commands(CLI::App& app, CommonOptions& options) : app_(app), options_(options) {}

    // A command (or, with a parent, a subcommand) that runs `run` when chosen.
    CLI::App* add(CLI::App* parent, const std::string& name, const std::string& description,
                  std::function<int()> run);
    CLI::App* add(const std::string& name, const std::string& description,
                  std::function<int()> run) {
        return add(&app_, name, description, std::move(run));
    }
    // A group such as "pib", whose subcommands do the work.
    CLI::App* group(const std::string& name, const std::string& description);

    // --json and --yes on a command.
    void withJson(CLI::App* command);
    void withYes(CLI::App* command);

    // The values an option or argument takes: the parser refuses any other, and the shell
    // completions offer them. With `enforced` false they are only offered.
    CLI::Option* choices(CLI::Option* option, std::vector<std::string> values,
                         bool enforced = true);
    // An option or argument that names a file: the completions offer paths.
    CLI::Option* file(CLI::Option* option);

    // What choices() and file() recorded, for the completions and the parse errors.
    const std::vector<std::string>* choicesOf(const CLI::Option* option) const;
    bool isFile(const CLI::Option* option) const;

    CLI::App& app() { return app_; }
    const CLI::App& app() const { return app_; }
    CommonOptions& options() { return options_; }
    // The chosen command, after parsing; nullptr when none.
    const Command* chosen() const;

private:
    CLI::App& app_;
    CommonOptions& options_;
    std::vector<Command> commands_;
    std::map<const CLI::Option*, std::vector<std::string>> choices_;
    std::vector<const CLI::Option*> files_;
};

void AddNetworkCommands(Commands& commands);     // local, family, scan
void AddPibCommands(Commands& commands);         // pib read/write/show, standby, product
void AddMembershipCommands(Commands& commands);  // name check/set, add, reset, restart
void AddFirmwareCommands(Commands& commands);    // qos show/set, upgrade
void AddMapCommands(Commands& commands);         // map, watch, history

// Asks on the terminal before a command changes devices, unless --yes or standard input is
// not a terminal. False when the user declined (reported already).
bool Confirmed(const CommonOptions& options, const std::string& question);

}  // namespace fvx::cli
