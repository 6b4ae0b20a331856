// The whole command tree of `vantle`, in the order help lists it.
#pragma once

#include <string_view>

#include "commands/command_tree.hpp"

namespace vantle::cli {

void assembleCommandTree(commands::CommandTree& tree);

// Whether `word` is the name of one of the root's command families, hidden ones included: what
// the root's first word must be to name a command rather than start a search. Asks nothing of
// CLI11, so the tool can tell without building any part of the tree.
bool namesCommandFamily(std::string_view word);

}  // namespace vantle::cli
