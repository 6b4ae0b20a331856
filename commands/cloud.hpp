// `vantle cloud`: cloud storage folders.
#pragma once

#include "commands/command_tree.hpp"

namespace vantle::commands {

void registerCloud(CommandTree& tree);

}  // namespace vantle::commands
