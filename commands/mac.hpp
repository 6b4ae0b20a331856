// `vantle mac`: the other Macs whose indexes the app searches.
#pragma once

#include <string>

#include "commands/command_tree.hpp"

namespace vantle::commands {

void registerMac(CommandTree& tree);

// How long the app gets to answer an action: finding Macs and pairing take it longer.
double macReceiveTimeout(const std::string& action);

}  // namespace vantle::commands
