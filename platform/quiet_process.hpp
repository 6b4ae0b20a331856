// Running a helper program with nothing of ours attached: standard input, output and error on the
// null device, so it can neither read a protocol stream nor write into one.
#pragma once

#include <string>
#include <vector>

namespace vantle::platform {

struct QuietRun {
  bool started = false;
  int error = 0;       // errno of a failed start
  int exitStatus = 0;  // the exit code, or 128 + the signal that ended it
};

// Starts argv[0] (an absolute path; no PATH search) with the rest as its arguments and the
// current environment, and waits for it to end.
QuietRun runQuietly(const std::vector<std::string>& argv);

}  // namespace vantle::platform
