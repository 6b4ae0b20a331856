// The entry point: hand-over, parsing, running, and the one place where failures become texts and
// exit statuses.
#pragma once

#include <string>
#include <vector>

#include "commands/command_tree.hpp"

namespace vantle::cli {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 64;
inline constexpr int kExitHandOverFailed = 127;

int runVantle(int argc, char** argv);

// Parses `words` (a command line without the program's name) with the whole command tree and runs
// the command on this thread. What the command prints, and help pages, go to standard output and
// standard error as usual; a failure is handed back instead of printed. The MCP server runs its
// tools' command lines through this.
commands::CommandOutcome runCommandLine(std::vector<std::string> words);

}  // namespace vantle::cli
