// `vantle shortcut`: the search window's keyboard shortcuts.
#pragma once

#include "commands/command_tree.hpp"

namespace vantle::commands {

void registerShortcut(CommandTree& tree);

}  // namespace vantle::commands
