// Running one command line of this same tool inside the MCP server, with its output captured.
//
// The command writes to descriptors 1 and 2 as it would in a terminal. For the length of the run
// both are pointed at fresh anonymous memory files (memfd): writes to them never block however
// much the command prints, so no thread has to drain them while it runs, and a program the
// command started that keeps its output open cannot hold the run up. The server writes no
// protocol message during a run (it has one thread), which is what makes borrowing descriptor 1
// safe. Afterwards the kept copies go back onto 1 and 2 and the files are read from the start.
#include "mcp/command_runner.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "link/command_deadline.hpp"
#include "mcp/json_text.hpp"
#include "mcp/tool.hpp"
#include "platform/unique_fd.hpp"
#include "platform/write_all.hpp"

namespace vantle::mcp {
namespace {

using platform::UniqueFd;

CommandLineRunner& installedRunner() {
  static CommandLineRunner runner;
  return runner;
}

// An anonymous file in memory that stands in for one output stream during a run.
UniqueFd makeCapture() { return UniqueFd(::memfd_create("vantle-command-output", MFD_CLOEXEC)); }

// Everything written to a capture file, from its first byte.
std::string readCapture(int fd) {
  std::string bytes;
  std::array<char, 65536> chunk;
  off_t offset = 0;
  while (true) {
    ssize_t got = ::pread(fd, chunk.data(), chunk.size(), offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return bytes;
    bytes.append(chunk.data(), static_cast<size_t>(got));
    offset += got;
    // A file in memory gives all it has: less than asked for is its end.
    if (static_cast<size_t>(got) < chunk.size()) return bytes;
  }
}

// Points descriptors 1 and 2 at the capture files for as long as it lives, and puts them back.
class Redirection {
 public:
  bool begin(int out, int err) {
    std::fflush(stdout);
    std::fflush(stderr);
    keptOut_.reset(::fcntl(1, F_DUPFD_CLOEXEC, 3));
    keptErr_.reset(::fcntl(2, F_DUPFD_CLOEXEC, 3));
    if (!keptOut_ || !keptErr_) return false;
    if (::dup2(out, 1) < 0) return false;
    active_ = true;
    return ::dup2(err, 2) >= 0;
  }
  ~Redirection() { end(); }
  void end() {
    if (!active_) return;
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(keptOut_.get(), 1);
    ::dup2(keptErr_.get(), 2);
    active_ = false;
  }

 private:
  UniqueFd keptOut_;
  UniqueFd keptErr_;
  bool active_ = false;
};

// Sets the command deadline for one run and clears it however the run ends.
class DeadlineForRun {
 public:
  explicit DeadlineForRun(double seconds) {
    link::setCommandDeadline(platform::Deadline::after(seconds));
  }
  ~DeadlineForRun() { link::setCommandDeadline(std::nullopt); }
};

}  // namespace

void setCommandLineRunner(CommandLineRunner runner) { installedRunner() = std::move(runner); }

CommandRun runCommand(const std::vector<std::string>& words, double timeoutSeconds) {
  const CommandLineRunner& runner = installedRunner();
  if (!runner) throw VantleMCPError("this program cannot run command lines");

  DeadlineForRun deadline(timeoutSeconds);
  UniqueFd out = makeCapture();
  UniqueFd err = makeCapture();
  if (!out || !err) {
    throw VantleMCPError(std::string("cannot capture the command's output: ") +
                         std::strerror(errno));
  }
  commands::CommandOutcome outcome;
  {
    Redirection redirection;
    if (!redirection.begin(out.get(), err.get())) {
      int error = errno;
      redirection.end();
      throw VantleMCPError(std::string("cannot capture the command's output: ") +
                           std::strerror(error));
    }
    outcome = runner(words);
  }
  std::string outBytes = readCapture(out.get());
  std::string errBytes = readCapture(err.get());

  CommandRun run;
  run.stdoutText = validUtf8(outBytes);
  run.stderrText = validUtf8(errBytes);
  run.exitCode = outcome.exitCode;
  run.message = outcome.message;
  // The command's diagnostics land in the agent host's log, as they would in a terminal.
  if (!run.stderrText.empty()) platform::writeAll(2, run.stderrText);
  return run;
}

}  // namespace vantle::mcp
