// `vantle search`: the tool's main command, and the root's default, so `vantle <query>` runs it.
#pragma once

#include <memory>
#include <string>

#include "commands/command_tree.hpp"

namespace vantle::commands {

void registerSearch(CommandTree& tree);

// The search for `query` with every option at its default, as the parser leaves them when none
// is given: `vantle search -- QUERY`.
std::unique_ptr<Command> plainSearch(std::string query);

}  // namespace vantle::commands
