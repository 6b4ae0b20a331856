// `vantle catch-up`: gathers the file events of the time the app was closed (hidden; a timer
// runs it).
#pragma once

#include "commands/command_tree.hpp"

namespace vantle::commands {

void registerCatchUp(CommandTree& tree);

}  // namespace vantle::commands
