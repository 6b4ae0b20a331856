// `vantle settings`: the app's settings, described and validated by the app itself.
#pragma once

#include "commands/command_tree.hpp"

namespace vantle::commands {

void registerSettings(CommandTree& tree);

}  // namespace vantle::commands
