/*
 * Builds bash, zsh and fish completion scripts from the parser's own command tree.
 * CompletionScript has Walk flatten the CLI::App tree into Level records, one per visible command
 * path, each holding that path's subcommands, its options (own and inherited) and what its
 * positional argument completes to. Each shell writer then turns the same Level list into script
 * text. Bash and zsh share PathLoop, which replays the words before the cursor through a case on
 * "path|word" to find the current command path, skipping the word after any option that takes a
 * value; fish does the same inside a helper function.
 */
#include "cli/completions.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace fvx::cli {
namespace {

// What a value (of an option, or an argument) completes to.
struct Value {
    // When words is empty and file is false, the value is free text and the scripts offer nothing
    // for it.
    std::vector<std::string> words;  // the values it takes, when they are fixed
    bool file = false;               // a path
};

struct Option {
    std::vector<std::string> names;  // "--json", "-y"
    std::string description;
    // Decides whether the word after this option is skipped as its value when the scripts work out
    // the command path.
    bool takesValue = false;
    Value value;
};

// One command path of the tool ("" for the tool itself, "pib read"): the words that may
// follow it.
struct Level {
    std::string path;
    std::vector<std::pair<std::string, std::string>> commands;  // name, description
    std::vector<Option> options;                                // its own and its parents'
    Value argument;                                             // its first argument
};

// A null choices pointer from the table leaves words empty, so only the file flag can make the
// value completable.
Value ValueOf(const Commands& table, const CLI::Option* option) {
    Value value;
    if (const auto* words = table.choicesOf(option))
        value.words = *words;
    value.file = table.isFile(option);
    return value;
}

// An option or subcommand in the empty group counts as hidden and is left out of every script.
bool Hidden(const std::string& group) {
    return group.empty();
}

// The tool's levels, walked from its parser: each visible command, with the options that
// stand after it (its parents' too: the tool takes --json and --verbose anywhere).
void Walk(const Commands& table, const CLI::App& command, const std::string& path,
          std::vector<Option> inherited, std::vector<Level>& levels) {
    Level level{path, {}, {}, {}};
    for (const CLI::Option* option : command.get_options()) {
        if (Hidden(option->get_group()))
            continue;
        // A positional option becomes the level's argument rather than an option.
        if (!option->nonpositional()) {
            // Keeps replacing the argument only while it still completes to nothing, so the first
            // positional that has fixed words or is a file wins.
            if (level.argument.words.empty() && !level.argument.file)
                level.argument = ValueOf(table, option);
            continue;
        }
        Option o;
        // Long names go in before short ones, so names.front() is the long name whenever there is
        // one; the --version check below relies on that.
        for (const std::string& name : option->get_lnames())
            o.names.push_back("--" + name);
        for (const std::string& name : option->get_snames())
            o.names.push_back("-" + name);
        o.description = option->get_description();
        // A flag expects no values and gets 0 here.
        o.takesValue = option->get_expected_max() > 0;
        o.value = ValueOf(table, option);
        level.options.push_back(o);
    }
    // A parent's option that this command does not have itself, but --version, which only
    // the tool itself takes.
    for (const Option& parent : inherited) {
        // Matches on the whole name list, so a child option with the same names replaces the
        // parent's copy instead of appearing twice.
        const bool own = std::any_of(level.options.begin(), level.options.end(),
                                     [&](const Option& o) { return o.names == parent.names; });
        if (!own && parent.names.front() != "--version")
            level.options.push_back(parent);
    }
    const auto subcommands =
        command.get_subcommands([](const CLI::App* sub) { return !Hidden(sub->get_group()); });
    for (const CLI::App* sub : subcommands)
        level.commands.emplace_back(sub->get_name(), sub->get_description());
    // Pushed before the recursion, so each parent precedes its children and levels[0] is the tool
    // itself with path "".
    levels.push_back(level);
    for (const CLI::App* sub : subcommands) {
        // Paths grow by a space: "" and "pib" give "pib", then "pib" and "read" give "pib read".
        // This level's full option list is passed down, so grandparents' options reach every depth
        // except --version.
        Walk(table, *sub, path.empty() ? sub->get_name() : path + " " + sub->get_name(),
             level.options, levels);
    }
}

// In single quotes, for every shell written here.
std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string Joined(const std::vector<std::string>& words, const std::string& between = " ") {
    std::string text;
    for (const std::string& word : words)
        text += (text.empty() ? "" : between) + word;
    return text;
}

// A case pattern list: 'a' | 'b'.
std::string Patterns(const std::vector<std::string>& patterns, const std::string& between) {
    std::vector<std::string> quoted;
    for (const std::string& p : patterns)
        quoted.push_back(Quoted(p));
    return Joined(quoted, between);
}

// "path|word" of every word that goes one command deeper, and of every option that takes a
// value (the word after it is that value).
std::vector<std::string> CommandSteps(const std::vector<Level>& levels) {
    // Only subcommand steps are gathered here; the value-option steps come from ValueSteps.
    std::vector<std::string> steps;
    for (const Level& level : levels) {
        for (const auto& [name, description] : level.commands)
            steps.push_back(level.path + "|" + name);
    }
    return steps;
}

// Calls `each(level, option, "path|--name" patterns)` for every option that takes a value.
void ForEachValueOption(
    const std::vector<Level>& levels,
    const std::function<void(const Level&, const Option&, const std::vector<std::string>&)>& each) {
    // Visits levels in Walk order and options in level order, handing over a step for every name
    // of the option, e.g. "pib|--json" and "pib|-j".
    for (const Level& level : levels) {
        for (const Option& o : level.options) {
            if (!o.takesValue)
                continue;
            std::vector<std::string> steps;
            for (const std::string& name : o.names)
                steps.push_back(level.path + "|" + name);
            each(level, o, steps);
        }
    }
}

std::vector<std::string> ValueSteps(const std::vector<Level>& levels) {
    std::vector<std::string> steps;
    ForEachValueOption(levels,
                       [&](const Level&, const Option&, const std::vector<std::string>& own) {
                           steps.insert(steps.end(), own.begin(), own.end());
                       });
    return steps;
}

// Flattens every name of every option, long and short, into one word list.
std::vector<std::string> OptionNames(const Level& level) {
    std::vector<std::string> names;
    for (const Option& o : level.options)
        names.insert(names.end(), o.names.begin(), o.names.end());
    return names;
}

std::vector<std::string> CommandNames(const Level& level) {
    std::vector<std::string> names;
    for (const auto& [name, description] : level.commands)
        names.push_back(name);
    return names;
}

const char* kHeader =
    "completion for ferrovex, made by `ferrovex completions %s` from the tool's own command\n"
    "# table when the tool is built: change the tool, not this file.\n";

std::string Header(const std::string& shell) {
    // For "bash" this gives "# bash completion for ferrovex, made by `ferrovex completions bash`
    // …"; the second header line carries its own "# ".
    std::string text = "# " + shell + " " + kHeader;
    const auto at = text.find("%s");
    // Only the first %s is replaced, and kHeader holds just one.
    return text.replace(at, 2, shell);
}

// The loop that finds the command path of the words before the cursor, as bash and zsh
// write it; `first` is the index of the first word after the tool's name.
std::string PathLoop(const std::vector<Level>& levels, const std::string& first,
                     const std::string& cursor, const std::string& word) {
    // at holds the command path found so far; skip marks that the next word is an option's value
    // and must not be read as a command.
    std::string text = "    local at='' skip='' word i\n";
    // Stops before the word under the cursor, which is still being typed.
    text += "    for ((i = " + first + "; i < " + cursor + "; i++)); do\n";
    text += "        word=" + word + "\n";
    text +=
        "        if [[ -n $skip ]]; then\n            skip=''\n            continue\n        fi\n";
    text += "        case \"$at|$word\" in\n";
    text += "        " + Patterns(CommandSteps(levels), " | ") + ")\n";
    // ${at:+$at } adds the separating space only when at is already non-empty, so "|pib" leaves at
    // as "pib" and then "pib|read" makes it "pib read".
    text += "            at=${at:+$at }$word ;;\n";
    // The branch is written only when some option takes a value, so an empty pattern list is never
    // emitted.
    if (const auto values = ValueSteps(levels); !values.empty())
        text += "        " + Patterns(values, " | ") + ")\n            skip=1 ;;\n";
    text += "        esac\n    done\n";
    return text;
}

std::string Bash(const std::vector<Level>& levels) {
    const std::string files =
        "compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -f -- \"$cur\"))";
    std::string text = Header("bash");
    text += "_ferrovex() {\n";
    text += "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}\n";
    // COMP_WORDS[0] is the tool's name, so the walk starts at index 1.
    text += PathLoop(levels, "1", "COMP_CWORD", "${COMP_WORDS[i]}");
    // When the word before the cursor is a value-taking option, its value is completed and the
    // function returns; a free-text value returns with nothing offered.
    text += "    case \"$at|$prev\" in\n";
    ForEachValueOption(levels,
                       [&](const Level&, const Option& o, const std::vector<std::string>& steps) {
                           text += "    " + Patterns(steps, " | ") + ")\n        ";
                           if (o.value.file)
                               text += files + "\n        return ;;\n";
                           else if (!o.value.words.empty())
                               text += "COMPREPLY=($(compgen -W " + Quoted(Joined(o.value.words)) +
                                       " -- \"$cur\"))\n        return ;;\n";
                           else
                               text += "return ;;\n";
                       });
    // A word starting with a dash is offered the options of the current level.
    text += "    esac\n    local offered=''\n    if [[ $cur == -* ]]; then\n";
    text += "        case \"$at\" in\n";
    for (const Level& level : levels)
        text += "        " + Quoted(level.path) +
                ") offered=" + Quoted(Joined(OptionNames(level))) + " ;;\n";
    text += "        esac\n    else\n        case \"$at\" in\n";
    // Otherwise the level's subcommands and fixed argument values are offered together; a file
    // argument switches to filename completion instead and returns, so subcommands of that level
    // are not offered.
    for (const Level& level : levels) {
        std::vector<std::string> words = CommandNames(level);
        words.insert(words.end(), level.argument.words.begin(), level.argument.words.end());
        if (level.argument.file)
            text += "        " + Quoted(level.path) + ")\n            " + files +
                    "\n            return ;;\n";
        else if (!words.empty())
            text +=
                "        " + Quoted(level.path) + ") offered=" + Quoted(Joined(words)) + " ;;\n";
    }
    text += "        esac\n    fi\n";
    // compgen keeps the offered words that start with cur; a path matching no level leaves offered
    // empty and nothing is shown.
    text += "    COMPREPLY=($(compgen -W \"$offered\" -- \"$cur\"))\n}\n";
    text += "complete -F _ferrovex ferrovex\n";
    return text;
}

// zsh's "name:description" entries for _describe.
std::string Described(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::vector<std::string> quoted;
    for (const auto& [name, description] : entries)
        quoted.push_back(Quoted(name + ":" + description));
    return "(" + Joined(quoted) + ")";
}

std::string Zsh(const std::vector<Level>& levels) {
    // #compdef has to be the first line for zsh to pick the file up, so the header comes after it.
    std::string text = "#compdef ferrovex\n" + Header("zsh");
    text += "_ferrovex() {\n";
    // zsh's words array starts at 1 and words[1] is the tool, so the walk starts at 2; CURRENT is
    // the index of the word under the cursor.
    text += PathLoop(levels, "2", "CURRENT", "${words[i]}");
    text += "    case \"$at|${words[CURRENT - 1]}\" in\n";
    ForEachValueOption(
        levels, [&](const Level&, const Option& o, const std::vector<std::string>& steps) {
            text += "    " + Patterns(steps, " | ") + ")\n        ";
            if (o.value.file)
                text += "_files\n        return ;;\n";
            else if (!o.value.words.empty())
                text += "compadd -- " + Joined(o.value.words) + "\n        return ;;\n";
            else
                text += "_message " + Quoted(o.description) + "\n        return ;;\n";
        });
    // PREFIX is the part of the current word before the cursor.
    text += "    esac\n    local -a described\n    if [[ $PREFIX == -* ]]; then\n";
    text += "        case \"$at\" in\n";
    for (const Level& level : levels) {
        std::vector<std::pair<std::string, std::string>> entries;
        for (const Option& o : level.options) {
            for (const std::string& name : o.names)
                entries.emplace_back(name, o.description);
        }
        text += "        " + Quoted(level.path) + ") described=" + Described(entries) + " ;;\n";
    }
    text += "        esac\n        _describe -t options option described\n        return\n    fi\n";
    text += "    case \"$at\" in\n";
    for (const Level& level : levels) {
        // A level with subcommands offers those and not its argument, even when it has one.
        if (!level.commands.empty()) {
            text += "    " + Quoted(level.path) +
                    ")\n        described=" + Described(level.commands) +
                    "\n        _describe -t commands command described ;;\n";
        } else if (level.argument.file) {
            text += "    " + Quoted(level.path) + ") _files ;;\n";
        } else if (!level.argument.words.empty()) {
            text += "    " + Quoted(level.path) + ") compadd -- " + Joined(level.argument.words) +
                    " ;;\n";
        }
    }
    // Calling the function at the end of the file also completes the first time the file is
    // autoloaded.
    text += "    esac\n}\n_ferrovex \"$@\"\n";
    return text;
}

std::string Fish(const std::vector<Level>& levels) {
    std::string text = Header("fish");
    text += "function __ferrovex_at --description 'whether the command path so far is $argv[1]'\n";
    // commandline -opc gives the words before the cursor; the first, the tool's name, is dropped.
    text += "    set -l words (commandline -opc)\n    set -e words[1]\n";
    text += "    set -l at ''\n    set -l skip 0\n    for word in $words\n";
    text +=
        "        if test $skip = 1\n            set skip 0\n            continue\n        end\n";
    text += "        switch \"$at|$word\"\n";
    text += "            case " + Patterns(CommandSteps(levels), " ") + "\n";
    // string trim drops the leading space that "$at $word" has while at is still empty.
    text += "                set at (string trim -- \"$at $word\")\n";
    if (const auto values = ValueSteps(levels); !values.empty())
        text += "            case " + Patterns(values, " ") + "\n                set skip 1\n";
    // The function's status is that of this test, so it can serve as a -n condition.
    text += "        end\n    end\n    test \"$at\" = \"$argv[1]\"\nend\n";
    // Files are turned off for every position; -F below turns them back on only where a file
    // argument is expected.
    text += "complete -c ferrovex -f\n";
    for (const Level& level : levels) {
        const std::string at =
            "complete -c ferrovex -n " + Quoted("__ferrovex_at \"" + level.path + "\"");
        for (const auto& [name, description] : level.commands)
            text += at + " -a " + name + " -d " + Quoted(description) + "\n";
        if (level.argument.file)
            text += at + " -F\n";
        else if (!level.argument.words.empty())
            text += at + " -a " + Quoted(Joined(level.argument.words)) + "\n";
        for (const Option& o : level.options) {
            std::string line = at;
            for (const std::string& name : o.names)
                line +=
                    (name.rfind("--", 0) == 0 ? " -l " + name.substr(2) : " -s " + name.substr(1));
            // -r marks that the option needs a value; -x also stops file completion for that
            // value.
            if (o.takesValue && o.value.file)
                line += " -r -F";
            else if (o.takesValue && !o.value.words.empty())
                line += " -x -a " + Quoted(Joined(o.value.words));
            else if (o.takesValue)
                line += " -x";
            text += line + " -d " + Quoted(o.description) + "\n";
        }
    }
    return text;
}

}  // namespace

// The tree is walked before the shell is checked; a shell other than the three gives nullopt.
std::optional<std::string> CompletionScript(const Commands& commands, const std::string& shell) {
    std::vector<Level> levels;
    Walk(commands, commands.app(), "", {}, levels);
    if (shell == "bash")
        return Bash(levels);
    if (shell == "zsh")
        return Zsh(levels);
    if (shell == "fish")
        return Fish(levels);
    return std::nullopt;
}

}  // namespace fvx::cli
