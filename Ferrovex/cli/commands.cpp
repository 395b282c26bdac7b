/*
 * Registers the tool's commands with the CLI11 parser and keeps, beside each, the callback to run,
 * the values an option takes and which options name files, so that completions and parse errors
 * can look them up later. The shared --json and --yes flags all write into the one CommonOptions
 * that every command reads. After parsing, chosen() finds the command whose parser matched.
 * Confirmed() asks on the terminal before a change.
 */
#include "cli/commands.h"

#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <string>

#include "cli/output.h"

namespace fvx::cli {

CLI::App* Commands::add(CLI::App* parent, const std::string& name, const std::string& description,
                        std::function<int()> run) {
    // Every command goes into the "Commands" help group; the pair stored next is what chosen()
    // scans after parsing.
    CLI::App* command = parent->add_subcommand(name, description)->group("Commands");
    commands_.push_back({command, std::move(run)});
    return command;
}

CLI::App* Commands::group(const std::string& name, const std::string& description) {
    CLI::App* group = app_.add_subcommand(name, description)->group("Commands");
    // A group does nothing by itself, so the parser demands exactly one of its subcommands.
    group->require_subcommand(1);
    return group;
}

void Commands::withJson(CLI::App* command) {
    command->add_flag("--json", options_.json, "print one JSON document on standard output");
}

void Commands::withYes(CLI::App* command) {
    command->add_flag("-y,--yes", options_.yes, "do not ask for confirmation");
}

CLI::Option* Commands::choices(CLI::Option* option, std::vector<std::string> values,
                               bool enforced) {
    // When not enforced, the values are still recorded below for the completions, but the parser
    // accepts others too.
    if (enforced)
        option->check(CLI::IsMember(values));
    choices_[option] = std::move(values);
    return option;
}

CLI::Option* Commands::file(CLI::Option* option) {
    files_.push_back(option);
    return option;
}

const std::vector<std::string>* Commands::choicesOf(const CLI::Option* option) const {
    const auto found = choices_.find(option);
    return found == choices_.end() ? nullptr : &found->second;
}

bool Commands::isFile(const CLI::Option* option) const {
    return std::find(files_.begin(), files_.end(), option) != files_.end();
}

const Command* Commands::chosen() const {
    // Groups have no entry here, so this finds the subcommand that ran, not its group; entries are
    // checked in registration order.
    for (const Command& command : commands_) {
        if (command.parser->parsed())
            return &command;
    }
    return nullptr;
}

bool Confirmed(const CommonOptions& options, const std::string& question) {
    // With no terminal there is no one to ask (a pipe or a script), so the change goes ahead as
    // under --yes.
    if (options.yes || isatty(STDIN_FILENO) == 0)
        return true;
    FinishOutput();
    std::fprintf(stderr, "%s [y/N] ", question.c_str());
    std::fflush(stderr);
    std::string answer;
    std::getline(std::cin, answer);
    // Only these four answers agree; an empty line or end of input leaves `answer` empty and
    // declines.
    if (answer == "y" || answer == "Y" || answer == "yes" || answer == "YES")
        return true;
    Fail(kFailed, "not confirmed; nothing was changed");
    return false;
}

}  // namespace fvx::cli
