// `vantle changes`: the app's live changes pane, and what it hides.
#pragma once

#include "commands/command_tree.hpp"

namespace vantle::commands {

void registerChanges(CommandTree& tree);

}  // namespace vantle::commands
