// The `mcp` command family: the server that agents start, and its status.
#pragma once

#include "commands/command_tree.hpp"

namespace vantle::mcp {

void registerMcp(commands::CommandTree& tree);

}  // namespace vantle::mcp
