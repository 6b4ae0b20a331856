// Running one command line of this same tool inside the MCP server, with its output captured.
//
// The command writes to descriptors 1 and 2 as it would in a terminal. For the length of the run
// both are pointed at pipes, and a reader thread per pipe drains it into a buffer while the
// command runs: a command that writes more than a pipe holds would otherwise block on its own
// output. The server writes no protocol message during a run (it has one thread), which is what
// makes borrowing descriptor 1 safe. Afterwards the kept copies go back onto 1 and 2, which
// closes the pipes' write ends, so both readers see end of file and finish.
#include "mcp/command_runner.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "link/command_deadline.hpp"
#include "mcp/json_text.hpp"
#include "mcp/tool.hpp"
#include "platform/unique_fd.hpp"

namespace vantle::mcp {
namespace {

using platform::UniqueFd;

CommandLineRunner& installedRunner() {
  static CommandLineRunner runner;
  return runner;
}

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

bool makePipe(Pipe& pipe) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  pipe.read.reset(ends[0]);
  pipe.write.reset(ends[1]);
  return true;
}

void drain(UniqueFd fd, std::string& into) {
  std::array<char, 65536> chunk;
  while (true) {
    ssize_t got = ::read(fd.get(), chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    into.append(chunk.data(), static_cast<size_t>(got));
  }
}

void writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;
    done += static_cast<size_t>(wrote);
  }
}

// Points descriptors 1 and 2 at the pipes for as long as it lives, and puts them back after.
class Redirection {
 public:
  bool begin(Pipe& out, Pipe& err) {
    std::fflush(stdout);
    std::fflush(stderr);
    keptOut_.reset(::fcntl(1, F_DUPFD_CLOEXEC, 3));
    keptErr_.reset(::fcntl(2, F_DUPFD_CLOEXEC, 3));
    if (!keptOut_ || !keptErr_) return false;
    if (::dup2(out.write.get(), 1) < 0) return false;
    active_ = true;
    if (::dup2(err.write.get(), 2) < 0) return false;
    out.write.reset();
    err.write.reset();
    return true;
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
  Pipe out, err;
  if (!makePipe(out) || !makePipe(err)) {
    throw VantleMCPError(std::string("cannot capture the command's output: ") +
                         std::strerror(errno));
  }
  std::string outBytes, errBytes;
  commands::CommandOutcome outcome;
  {
    Redirection redirection;
    if (!redirection.begin(out, err)) {
      int error = errno;
      redirection.end();
      throw VantleMCPError(std::string("cannot capture the command's output: ") +
                           std::strerror(error));
    }
    std::thread outReader(drain, std::move(out.read), std::ref(outBytes));
    std::thread errReader(drain, std::move(err.read), std::ref(errBytes));
    try {
      outcome = runner(words);
    } catch (...) {
      redirection.end();
      outReader.join();
      errReader.join();
      throw;
    }
    redirection.end();
    outReader.join();
    errReader.join();
  }

  CommandRun run;
  run.stdoutText = validUtf8(outBytes);
  run.stderrText = validUtf8(errBytes);
  run.exitCode = outcome.exitCode;
  run.message = outcome.message;
  // The command's diagnostics land in the agent host's log, as they would in a terminal.
  if (!run.stderrText.empty()) writeAll(2, run.stderrText);
  return run;
}

}  // namespace vantle::mcp
