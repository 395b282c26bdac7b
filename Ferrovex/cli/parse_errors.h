// What the parser could not take, in the tool's own words: which command, what was wrong, and
// what it takes instead.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "cli/commands.h"

namespace fvx::cli {

struct ParseProblem {
    std::string message;  // "ferrovex standby: SETTING is on or off, not 'maybe'"
    std::string command;  // the command whose help helps: "ferrovex standby"
};

// Called after the parser of `commands` threw `error`.
ParseProblem DescribeParseError(const Commands& commands, const CLI::ParseError& error);

}  // namespace fvx::cli
