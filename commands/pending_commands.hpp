// The command families whose work this build does not do yet (see the .cpp).
#pragma once

#include "commands/command_tree.hpp"

namespace vantle::commands {

void registerAlfred(CommandTree& tree);

}  // namespace vantle::commands
