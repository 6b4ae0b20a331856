// Default subcommands: `vantle notes` is `vantle search notes`, `vantle changes` is
// `vantle changes list`.
#pragma once

#include <string>
#include <vector>

#include "commands/command_tree.hpp"

namespace vantle::cli {

// The argument words with the names of default subcommands put in where the words name no
// subcommand of a group that has a default: at the root, a first word that is not a command name
// (an empty command line included) starts the arguments of `search`. A request for help
// ("-h", "--help") stops the routing, so it shows the help of the group it follows.
std::vector<std::string> routeDefaultSubcommands(const commands::CommandTree& tree,
                                                 std::vector<std::string> words);

}  // namespace vantle::cli
