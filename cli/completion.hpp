// Shell completion scripts for bash, zsh and fish, generated from the command tree:
// `vantle --generate-completion-script bash|zsh|fish`.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "commands/command_tree.hpp"

namespace vantle::cli {

inline constexpr const char* kCompletionArgument = "--generate-completion-script";

// The script for `shell`, or nothing for a shell we do not know.
std::optional<std::string> completionScript(const commands::CommandTree& tree,
                                            std::string_view shell);

}  // namespace vantle::cli
