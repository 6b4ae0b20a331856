// `vantle why`: how the app reads a query, and where a file ranks for it.
#pragma once

#include "commands/command_tree.hpp"

namespace vantle::commands {

void registerWhy(CommandTree& tree);

}  // namespace vantle::commands
