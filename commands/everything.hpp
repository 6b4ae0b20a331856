// `vantle everything`: the app's Everything index of every file on the local disks.
#pragma once

#include "commands/command_tree.hpp"

namespace vantle::commands {

void registerEverything(CommandTree& tree);

}  // namespace vantle::commands
