// Running one command line of this same tool inside the MCP server, with its output captured.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "commands/command_outcome.hpp"

namespace vantle::mcp {

// Parses and runs a command line in this process: the entry point's own runner. The program
// installs it at start, so this layer need not know the command tree's assembly.
using CommandLineRunner = std::function<commands::CommandOutcome(std::vector<std::string> words)>;
void setCommandLineRunner(CommandLineRunner runner);

struct CommandRun {
  std::string stdoutText;  // what the command wrote, as UTF-8 (bad bytes replaced)
  std::string stderrText;
  int exitCode = 0;
  std::string message;  // the failure's message; empty on success
};

// Runs `words` with the command deadline `timeoutSeconds` from now, standard output and standard
// error redirected into anonymous memory files that are read back when it is done. What the
// command wrote to standard error is also passed on to the server's own standard error. Throws
// VantleMCPError when the output cannot be captured, before anything runs: uncaptured, it would
// land on the protocol stream.
CommandRun runCommand(const std::vector<std::string>& words, double timeoutSeconds);

}  // namespace vantle::mcp
