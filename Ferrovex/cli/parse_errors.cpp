#include "cli/parse_errors.h"

#include <algorithm>
#include <vector>

#include "cli/text.h"

namespace fvx::cli {
namespace {

// "a, b or c" (with `last` "or")
std::string Listed(const std::vector<std::string>& words, const std::string& last = "or") {
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i)
        text += (i == 0 ? "" : i + 1 == words.size() ? " " + last + " " : ", ") + words[i];
    return text;
}

std::string Quoted(const std::string& word) {
    return "'" + PrintableText(word) + "'";
}

// The command the parser got to: the deepest one the words chose.
const CLI::App* Reached(const CLI::App& app, std::string& path) {
    const CLI::App* at = &app;
    path = "ferrovex";
    for (;;) {
        const auto chosen = at->get_subcommands([](const CLI::App* sub) { return sub->parsed(); });
        if (chosen.empty())
            return at;
        at = chosen.front();
        path += " " + at->get_name();
    }
}

std::vector<std::string> CommandNames(const CLI::App& command) {
    std::vector<std::string> names;
    for (const CLI::App* sub : command.get_subcommands({})) {
        if (!sub->get_group().empty())  // the build's own command has none
            names.push_back(sub->get_name());
    }
    return names;
}

// The options a command takes: its own and those of the commands above it (the tool takes
// --json and --verbose anywhere), but --version, which only the tool itself takes.
std::vector<std::string> OptionNames(const CLI::App& command) {
    std::vector<std::string> names;
    for (const CLI::App* at = &command; at != nullptr; at = at->get_parent()) {
        for (const CLI::Option* option : at->get_options()) {
            const std::string name = option->get_name();
            if (!option->nonpositional() || option->get_group().empty() ||
                std::find(names.begin(), names.end(), name) != names.end() ||
                (at != &command && name == "--version"))
                continue;
            names.push_back(name);
        }
    }
    return names;
}

// "NAME: the network name, 1-64 bytes"
std::string Described(const CLI::Option& option) {
    const std::string& description = option.get_description();
    return option.get_name() + (description.empty() ? "" : ": " + description);
}

// A word the command does not take: a command it lacks, an option it lacks, or one word too
// many.
std::string Unexpected(const CLI::App& at, const std::string& path, const std::string& word) {
    if (word.rfind('-', 0) == 0) {
        return path + " has no option " + Quoted(word) + "; its options are " +
               Listed(OptionNames(at), "and");
    }
    if (const auto commands = CommandNames(at); !commands.empty()) {
        return (at.get_parent() == nullptr ? "unknown command " + Quoted(word)
                                           : path + " has no command " + Quoted(word)) +
               "; the commands are " + Listed(commands, "and");
    }
    return path + " takes no further argument, but was given " + Quoted(word);
}

// The first word the parser left over.
std::string LeftOver(const CLI::App& app) {
    const std::vector<std::string> rest = app.remaining(true);
    return rest.empty() ? std::string() : rest.front();
}

std::string Missing(const CLI::App& at, const std::string& path, const CLI::App& app) {
    if (at.get_require_subcommand_min() > 0 && at.get_subcommands().empty()) {
        if (const std::string word = LeftOver(app); !word.empty())
            return Unexpected(at, path, word);
        if (at.get_parent() == nullptr)
            return "no command given; the commands are " + Listed(CommandNames(at), "and");
        return path + " needs a command: " + Listed(CommandNames(at));
    }
    for (const CLI::Option* option : at.get_options()) {
        if (option->get_required() && option->count() == 0)
            return path + " needs " + Described(*option);
    }
    return {};
}

std::string NotAChoice(const Commands& commands, const CLI::App& at, const std::string& path) {
    for (const CLI::Option* option : at.get_options()) {
        const auto* choices = commands.choicesOf(option);
        if (choices == nullptr)
            continue;
        for (const std::string& given : option->results()) {
            if (std::find(choices->begin(), choices->end(), given) == choices->end())
                return path + ": " + option->get_name() + " is " + Listed(*choices) + ", not " +
                       Quoted(given);
        }
    }
    return {};
}

// The parser names the option first: "--vlan: 1 required TEXT missing".
std::string WrongCount(const CLI::App& at, const std::string& path, const std::string& said) {
    const CLI::Option* option = at.get_option_no_throw(said.substr(0, said.find(':')));
    if (option == nullptr)
        return {};
    if (said.find("missing") != std::string::npos)
        return path + ": " + option->get_name() + " needs a value: " + option->get_description();
    return path + ": too many values for " + Described(*option);
}

// "Could not convert: --interval = abc"
std::string NotConverted(const CLI::App& at, const std::string& path, const std::string& said) {
    const std::string lead = "Could not convert: ";
    const auto equals = said.find(" = ");
    if (said.rfind(lead, 0) != 0 || equals == std::string::npos)
        return {};
    const CLI::Option* option =
        at.get_option_no_throw(said.substr(lead.size(), equals - lead.size()));
    if (option == nullptr)
        return {};
    return path + ": " + Quoted(said.substr(equals + 3)) + " is not a value for " +
           Described(*option);
}

}  // namespace

ParseProblem DescribeParseError(const Commands& commands, const CLI::ParseError& error) {
    const CLI::App& app = commands.app();
    std::string command;
    const CLI::App& at = *Reached(app, command);
    const std::string path = "'" + command + "'";  // as the messages name it
    const std::string said = error.what();
    std::string message;
    if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr)
        message = Missing(at, path, app);
    else if (dynamic_cast<const CLI::ValidationError*>(&error) != nullptr)
        message = NotAChoice(commands, at, path);
    else if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr)
        message = Unexpected(at, path, LeftOver(app));
    else if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr)
        message = WrongCount(at, path, said);
    else if (dynamic_cast<const CLI::ConversionError*>(&error) != nullptr)
        message = NotConverted(at, path, said);
    // Anything else the parser found keeps its own words, but says where.
    if (message.empty())
        message = path + ": " + said;
    return {message, command};
}

}  // namespace fvx::cli
