// `vantle ignore`: the index's ignore lists, blocklist and excluded paths.
#pragma once

#include "commands/command_tree.hpp"

namespace vantle::commands {

void registerIgnore(CommandTree& tree);

}  // namespace vantle::commands
