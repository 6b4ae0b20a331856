// `vantle script`: the scripts that run on the files selected in the search window.
#pragma once

#include "commands/command_tree.hpp"

namespace vantle::commands {

void registerScript(CommandTree& tree);

}  // namespace vantle::commands
