// `vantle open`: open files through the app, the way its toolbar does.
#pragma once

#include "commands/command_tree.hpp"

namespace vantle::commands {

void registerOpen(CommandTree& tree);

}  // namespace vantle::commands
