// ferrovex: the command-line face of the library. `ferrovex --help` lists the commands.
//
// Exit status: 0 done, 2 no local device, 3 a device refused or did not confirm, 1 anything
// else (bad arguments, no right to capture, unreadable file).
#include <CLI/CLI.hpp>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cli/commands.h"
#include "cli/completions.h"
#include "cli/output.h"
#include "cli/parse_errors.h"

#ifndef FERROVEX_VERSION
#error "the build passes the project version as FERROVEX_VERSION"
#endif

namespace {

using fvx::cli::kDone;
using fvx::cli::kFailed;

// `ferrovex help [COMMAND...]`: the help of the tool or of one command.
int Help(CLI::App& app, const std::vector<std::string>& topic) {
    CLI::App* subject = &app;
    std::string name = "ferrovex";
    for (const std::string& word : topic) {
        try {
            subject = subject->get_subcommand(word);
        } catch (const CLI::OptionNotFound&) {
            return fvx::cli::Fail(
                kFailed, "unknown command '" + word + "'; 'ferrovex --help' lists the commands");
        }
        name += " " + word;
    }
    // The formatter, not App::help, which would explain the help command itself.
    const std::string text =
        subject->get_formatter()->make_help(subject, name, CLI::AppFormatMode::Normal);
    std::fputs(text.c_str(), fvx::cli::Results());
    return kDone;
}

// Whether --json is among the words, wherever it stands: a parse error is then a JSON
// document too, though the parse never got as far as the flag.
bool JsonAsked(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--json")
            return true;
    }
    return false;
}

// A parse error, in the tool's words: what was not understood, and where to look.
int ParseFailed(const fvx::cli::Commands& commands, const CLI::ParseError& error) {
    const fvx::cli::ParseProblem problem = fvx::cli::DescribeParseError(commands, error);
    const int status = fvx::cli::Fail(kFailed, problem.message);
    std::fprintf(stderr, "Run '%s --help' for what it takes.\n", problem.command.c_str());
    return status;
}

// The word the help shows after an option: what it takes in the tool's words ("FILE",
// "on|off", "N") instead of the parser's type names and markers ("TEXT:{on,off} REQUIRED").
std::string TakesWord(const fvx::cli::Commands& commands, const CLI::Option& option) {
    std::string word;
    if (const auto* values = commands.choicesOf(&option)) {
        for (const std::string& value : *values)
            word += (word.empty() ? "" : "|") + value;
    } else if (option.get_positional()) {
        word = option.get_required() ? "" : "(optional)";
    } else if (commands.isFile(&option)) {
        word = "FILE";
    } else {
        const std::string type = option.get_type_name();
        word = type == "FLOAT" || type == "UINT" || type == "INT" ? "N" : "VALUE";
    }
    if (option.get_expected_max() > 1)
        word += word.empty() ? "..." : " ...";
    return word;
}

// Gives every option of `command` and its subcommands the help words of TakesWord, leaving
// flags and options that name their own words alone. The manual page is made from this help.
void WordHelp(const fvx::cli::Commands& commands, CLI::App& command) {
    for (CLI::Option* option : command.get_options()) {
        if (option->get_type_size_max() == 0 || option->get_expected_max() == 0 ||
            !option->get_option_text().empty())
            continue;
        const std::string word = TakesWord(commands, *option);
        // An empty text would bring the parser's words back.
        option->option_text(word.empty() ? " " : word);
    }
    for (CLI::App* sub : command.get_subcommands({}))
        WordHelp(commands, *sub);
}

}  // namespace

int main(int argc, char** argv) {
    fvx::cli::RouteLibraryDiagnostics();

    CLI::App app{
        "Manages HomePlug AV powerline adapters through the adapter on this computer's "
        "Ethernet cable.",
        "ferrovex"};
    app.set_version_flag("--version", std::string("ferrovex ") + FERROVEX_VERSION);
    app.require_subcommand(1);
    app.get_formatter()->label("SUBCOMMAND", "COMMAND");
    app.footer(
        "Exit status: 0 done, 2 no local device, 3 a device refused or did not confirm, "
        "1 any other error.\nRun 'ferrovex COMMAND --help' for the options of a command.");

    fvx::cli::CommonOptions options;
    bool verbose = false;
    // Both may stand before the command as well as after it.
    app.fallthrough();
    app.add_flag("--json", options.json, "print one JSON document on standard output");
    app.add_flag("--verbose", verbose,
                 "show the library's own diagnostics and the interface used on standard error");
    std::string interface;
    app.add_option("--interface", interface,
                   "the Ethernet interface whose powerline adapter to use (default: "
                   "$FERROVEX_INTERFACE, else the one where a local device answers)")
        ->option_text("IF");
    // Every command accepts it; those that ask before they change devices then do not ask.
    app.add_flag("-y,--yes", options.yes, "do not ask for confirmation");
    fvx::cli::Commands commands(app, options);
    std::vector<std::string> helpTopic;
    CLI::Option* topic = commands
                             .add("help", "this help, or the help of one command",
                                  [&] { return Help(app, helpTopic); })
                             ->add_option("command", helpTopic, "the command to explain");
    fvx::cli::AddNetworkCommands(commands);
    fvx::cli::AddPibCommands(commands);
    fvx::cli::AddMembershipCommands(commands);
    fvx::cli::AddFirmwareCommands(commands);
    fvx::cli::AddMapCommands(commands);
    std::vector<std::string> commandNames;
    for (const CLI::App* command : app.get_subcommands({}))
        commandNames.push_back(command->get_name());
    commands.choices(topic, commandNames, false);  // Help names a word it does not know

    // The build writes the shell completions with it; no user needs it, so help leaves it out.
    std::string shell;
    CLI::App* completions = commands.add("completions", "", [&] {
        std::fputs(fvx::cli::CompletionScript(commands, shell)->c_str(), fvx::cli::Results());
        return kDone;
    });
    completions->group("");
    commands.choices(completions->add_option("SHELL", shell)->required(),
                     fvx::cli::kCompletionShells);

    WordHelp(commands, app);

    int status = kFailed;
    try {
        fvx::cli::SetJsonOutput(JsonAsked(argc, argv));
        app.parse(argc, argv);
        fvx::cli::SetJsonOutput(options.json);
        fvx::cli::SetLibraryDiagnostics(verbose);
        // The library searches the interface named in the environment: the choice reaches it,
        // and any program the command starts, the same way as a choice made there.
        if (!interface.empty())
            setenv("FERROVEX_INTERFACE", interface.c_str(), 1);
        const fvx::cli::Command* command = commands.chosen();
        status = command != nullptr ? command->run() : kFailed;
    } catch (const CLI::Success& done) {
        status = app.exit(done);  // --help, --version
    } catch (const CLI::ParseError& error) {
        status = ParseFailed(commands, error);
    }
    fvx::cli::FinishOutput();
    return status;
}
