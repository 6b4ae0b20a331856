// `vantle scope`: the app's search scopes.
#pragma once

#include "commands/command_tree.hpp"

namespace vantle::commands {

void registerScope(CommandTree& tree);

}  // namespace vantle::commands
