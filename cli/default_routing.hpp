// Default subcommands: `vantle notes` is `vantle search notes`, `vantle changes` is
// `vantle changes list`.
#pragma once

#include <optional>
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

// The query of a command line that is one word and nothing more, a word that names no command
// family, is no option and asks for no help or generated file: routing makes it `search WORD`,
// and the parser a search for WORD with every option at its default. Nothing for any other line.
std::optional<std::string> plainQuery(const std::vector<std::string>& words);

}  // namespace vantle::cli
