// `vantle volume`: external and network volumes known to the app.
#pragma once

#include "commands/command_tree.hpp"

namespace vantle::commands {

void registerVolume(CommandTree& tree);

}  // namespace vantle::commands
