// Shell completions for the tool, written from its own command table at build time, so that
// they offer exactly the commands, options and values the parser takes.
#pragma once

#include <optional>
#include <string>

#include "cli/commands.h"

namespace fvx::cli {

// The completion script for `shell` ("bash", "zsh" or "fish"); nothing for another shell.
std::optional<std::string> CompletionScript(const Commands& commands, const std::string& shell);

// The shells CompletionScript writes for.
inline const std::vector<std::string> kCompletionShells = {"bash", "zsh", "fish"};

}  // namespace fvx::cli
