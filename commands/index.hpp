// `vantle index add|remove|has`: put paths into the index, take them out, or ask about them.
#pragma once

#include "commands/command_tree.hpp"

namespace vantle::commands {

void registerIndex(CommandTree& tree);

}  // namespace vantle::commands
