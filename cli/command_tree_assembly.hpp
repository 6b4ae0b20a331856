// The whole command tree of `vantle`, in the order help lists it.
#pragma once

#include "commands/command_tree.hpp"

namespace vantle::cli {

void assembleCommandTree(commands::CommandTree& tree);

}  // namespace vantle::cli
