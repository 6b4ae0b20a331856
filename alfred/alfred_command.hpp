// The `alfred` command family: the back end of the launcher's Script Filters.
#pragma once

#include "commands/command_tree.hpp"

namespace vantle::alfred {

void registerAlfred(commands::CommandTree& tree);

}  // namespace vantle::alfred
