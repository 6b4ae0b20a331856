// `vantle explain`: whether a path is indexed, and if not, which rule keeps it out.
#pragma once

#include "commands/command_tree.hpp"

namespace vantle::commands {

void registerExplain(CommandTree& tree);

}  // namespace vantle::commands
