// The real app stand-in, `vantle-app`, run as a child process for one test: started in a
// sandbox's environment, waited for until it serves, and stopped with SIGTERM at the end.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vantle::testing {

class RunningApp {
 public:
  // Starts `program args...` with exactly `environment` and waits (up to `timeout` seconds) for
  // its "listening" line. Throws std::runtime_error when it does not start, with what it said on
  // standard error.
  RunningApp(const std::string& program, const std::vector<std::string>& args,
             const std::vector<std::string>& environment, double timeout = 30);
  // Stops the app (SIGTERM, then SIGKILL after a few seconds) and reaps it.
  ~RunningApp();

  RunningApp(const RunningApp&) = delete;
  RunningApp& operator=(const RunningApp&) = delete;

  pid_t pid() const { return pid_; }
  // Sends SIGTERM and waits for the exit; returns the exit status (128 + signal when killed).
  int stop(double timeout = 10);
  // What the app wrote on standard error so far (collected into a file).
  std::string errorOutput() const;

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  std::string errorFile_;
};

}  // namespace vantle::testing
