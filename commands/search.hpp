// `vantle search`: the tool's main command, and the root's default, so `vantle <query>` runs it.
#pragma once

#include "commands/command_tree.hpp"

namespace vantle::commands {

void registerSearch(CommandTree& tree);

}  // namespace vantle::commands
