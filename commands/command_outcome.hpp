// How one command line ended, for callers that report the failure themselves.
#pragma once

#include <string>

namespace vantle::commands {

// How one command line ended, when the caller prints the failure itself: the exit status the
// program would end with, and the failure's message (the parser's short message for a usage
// error, the command's own text for a failure, empty after the command's own "error: " line or
// on success). `usage` is the usage text of the command a usage error concerns.
struct CommandOutcome {
  int exitCode = 0;
  std::string message;
  std::string usage;
};

}  // namespace vantle::commands
