// Running a helper program with nothing of ours attached.
#include "platform/quiet_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/child_start.hpp"
#include "platform/deadline.hpp"
#include "platform/unique_fd.hpp"

// Starts helper programs with posix_spawn and collects how they ended. Both functions build a
// null-terminated argument array and a plan for the child's standard descriptors. runQuietly then
// waits as long as the child takes, while outputWithin reads a pipe until end of file or the
// deadline and only then reaps the child, killing its process group if time runs out.
extern char** environ;

namespace vantle::platform {

QuietRun runQuietly(const std::vector<std::string>& argv) {
  QuietRun run;
  if (argv.empty()) {
    run.error = EINVAL;
    return run;
  }
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  ChildDescriptors descriptors;
  descriptors.nothing(STDIN_FILENO, O_RDONLY)
      .nothing(STDOUT_FILENO, O_WRONLY)
      .nothing(STDERR_FILENO, O_WRONLY);
  pid_t pid;
  ChildAttributes attributes;
  int failed =
      posix_spawn(&pid, args[0], descriptors.get(), attributes.get(), args.data(), environ);
  if (failed != 0) {
    run.error = failed;
    return run;
  }
  run.started = true;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return run;  // lost track of it; its status is not looked at anyway
  }
  // A child ended by SIGKILL (9) is reported as 137, the way shells do it.
  run.exitStatus = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  return run;
}

std::optional<OutputRun> outputWithin(const std::vector<std::string>& argv, double seconds) {
  if (argv.empty() || argv[0].empty() || argv[0].front() != '/') return std::nullopt;
  platform::Deadline deadline = platform::Deadline::after(seconds);
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return std::nullopt;
  platform::UniqueFd readEnd(pipeFds[0]);
  platform::UniqueFd writeEnd(pipeFds[1]);

  ChildDescriptors descriptors;
  descriptors.nothing(STDIN_FILENO, O_RDONLY)
      .give(writeEnd.get(), STDOUT_FILENO)
      .nothing(STDERR_FILENO, O_WRONLY);
  // A group of its own, so that the kill at the deadline reaches whatever it started.
  ChildAttributes attributes(/*ownGroup=*/true);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t child = 0;
  int failed =
      posix_spawn(&child, args[0], descriptors.get(), attributes.get(), args.data(), environ);
  // Our copy of the write end must be closed before reading: while it stays open the pipe never
  // reports end of file, even after the child has exited, and the loop below would run to the
  // deadline.
  writeEnd.reset();
  if (failed != 0) return std::nullopt;

  OutputRun run;
  std::string& output = run.output;
  bool ended = false;
  while (!deadline.passed()) {
    pollfd ready{readEnd.get(), POLLIN, 0};
    int polled = ::poll(&ready, 1, deadline.pollMilliseconds());
    if (polled < 0 && errno != EINTR) break;
    if (polled <= 0) continue;
    char buffer[4096];
    ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      ended = true;
      break;
    }
    // Past the cap the loop still reads but drops the bytes, so the child does not block on a full
    // pipe. With 1,048,000 bytes stored, a read of 4096 adds only the 576 that still fit.
    if (output.size() < kMostOutputBytes) {
      output.append(buffer, std::min(static_cast<size_t>(n), kMostOutputBytes - output.size()));
    }
  }
  // A program that closed its output may still be running: it gets until the deadline too.
  bool killed = false;
  if (!ended) {
    ::kill(-child, SIGKILL);
    killed = true;
  }
  int status = 0;
  while (true) {
    // After a kill the wait may block, since the child is about to end. Before that, WNOHANG
    // returns 0 while it runs, which lets the loop check the deadline between naps of 10 ms.
    pid_t waited = ::waitpid(child, &status, killed ? 0 : WNOHANG);
    if (waited == child || (waited < 0 && errno != EINTR)) break;
    if (waited == 0) {
      if (deadline.passed()) {
        ::kill(-child, SIGKILL);
        killed = true;
      } else {
        ::poll(nullptr, 0, 10);
      }
    }
  }
  run.killed = killed;
  run.exitStatus = WIFEXITED(status)     ? WEXITSTATUS(status)
                   : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                         : 0;
  return run;
}

}  // namespace vantle::platform
