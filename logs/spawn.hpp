// Starting another program by its absolute path and waiting for it to end: the one way the log
// settings are changed, since that needs root and so another program.
#pragma once

#include <exception>
#include <string>
#include <vector>

namespace vantle::logs {

// A program could not be started, or the wait for it failed. The description is finished text
// ("could not run /usr/bin/sudo: No such file or directory").
class SpawnError : public std::exception {
 public:
  explicit SpawnError(std::string description) : description_(std::move(description)) {}
  const std::string& description() const { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  std::string description_;
};

// Runs argv[0], an absolute path (never looked up in PATH), with argv as its argument vector and
// this process's environment, and waits for it however long it takes. The child shares this
// process's standard input, output and error, so it can ask for a password at the terminal.
// Returns the child's exit code, or 128 plus the number of the signal that ended it. Throws
// SpawnError when the program cannot be started or the wait fails.
int spawnAndWait(const std::vector<std::string>& argv);

struct CapturedRun {
  int status = 0;  // as spawnAndWait's result
  std::string out;
  std::string err;
};

// As spawnAndWait, but the child's standard input is the null device (never this process's own,
// which may be a protocol stream) and its standard output and error are collected, each up to
// 1 MiB; anything beyond is read and dropped so that the child never blocks on a full pipe.
CapturedRun spawnCapturing(const std::vector<std::string>& argv);

}  // namespace vantle::logs
