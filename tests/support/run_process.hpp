// Runs a program the way a user's shell would, but hermetically: a chosen
// environment, captured output and a hard time limit, so tests can drive the
// command-line client end to end.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vantle::testing {

struct ProcessResult {
  std::string out;
  std::string err;
  int status = -1;  // exit code, or 128 + signal number
  bool timedOut = false;
};

// argv[0] without a slash is looked up in the PATH of `environment` (not of
// this process). The child gets exactly `environment`, `standardInput`
// followed by end-of-file (or /dev/null when nullopt), default signal
// dispositions, an empty signal mask and its own process group. When
// `timeoutSeconds` runs out the whole group is killed with SIGKILL.
// Throws std::invalid_argument for an empty argv and std::runtime_error when
// the program cannot be started.
ProcessResult runProcess(const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment,
                         const std::string& workingDirectory = "", double timeoutSeconds = 30,
                         const std::optional<std::string>& standardInput = std::nullopt);

// As runProcess, with the child's standard output a terminal, as when a person runs it: a
// pseudo-terminal in raw mode, so that its bytes arrive unchanged in `out`. Standard error
// stays a pipe.
ProcessResult runOnTerminal(const std::vector<std::string>& argv,
                            const std::vector<std::string>& environment,
                            const std::string& workingDirectory = "", double timeoutSeconds = 30);

}  // namespace vantle::testing
