// `vantle filter`: the app's saved quick and folder filters.
#pragma once

#include <string>
#include <vector>

#include "commands/command_tree.hpp"

namespace vantle::commands {

void registerFilter(CommandTree& tree);

// The folders of a --folders value: split at every comma, empty pieces dropped, then spaces and
// tabs trimmed from both ends of each piece (so a piece of spaces alone becomes an empty text).
std::vector<std::string> splitFolderList(const std::string& text);

}  // namespace vantle::commands
