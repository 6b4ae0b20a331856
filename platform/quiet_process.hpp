// Running a helper program with nothing of ours attached: standard input, output and error on the
// null device, so it can neither read a protocol stream nor write into one.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vantle::platform {

struct QuietRun {
  bool started = false;
  int error = 0;       // errno of a failed start
  int exitStatus = 0;  // the exit code, or 128 + the signal that ended it
};

// Starts argv[0] (an absolute path; no PATH search) with the rest as its arguments and the
// current environment, and waits for it to end. Like every child started here, it begins with no
// signal blocked and SIGPIPE, SIGINT and SIGTERM at their defaults.
QuietRun runQuietly(const std::vector<std::string>& argv);

// What a program printed, and how it ended.
struct OutputRun {
  std::string output;
  int exitStatus = 0;   // the exit code, or 128 + the signal that ended it
  bool killed = false;  // still running at the deadline
};
inline constexpr size_t kMostOutputBytes = 1u << 20;

// What `argv` (argv[0] an absolute path) prints on standard output within `seconds`, up to 1 MiB;
// standard input and error are the null device, and the program (with its process group) is
// killed at the deadline. Nothing when it cannot be started.
std::optional<OutputRun> outputWithin(const std::vector<std::string>& argv, double seconds);

}  // namespace vantle::platform
