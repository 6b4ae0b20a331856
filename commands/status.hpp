// `vantle status` and `vantle recents`: the state of the app's indexes, and its recent files.
#pragma once

#include "commands/command_tree.hpp"

namespace vantle::commands {

void registerStatus(CommandTree& tree);
void registerRecents(CommandTree& tree);

}  // namespace vantle::commands
