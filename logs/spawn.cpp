// posix_spawn and waitpid, with the error texts of a failed start or wait.
//
// Children are started with posix_spawn rather than fork and exec: glibc reports a failed exec
// (a missing program, no permission) as posix_spawn's own result, so the caller learns it before
// it waits, with the system's reason.
#include "logs/spawn.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/child_start.hpp"
#include "platform/unique_fd.hpp"

extern char** environ;

namespace vantle::logs {
namespace {

constexpr size_t kMaxKeptOutput = 1 << 20;

std::string couldNotRun(const std::string& path, int error) {
  return "could not run " + path + ": " + std::strerror(error);
}

const std::string& programPath(const std::vector<std::string>& argv) {
  if (argv.empty()) throw SpawnError("could not run a command without a program");
  const std::string& path = argv.front();
  // A relative path would be found from whatever folder the tool was started in.
  if (path.empty() || path.front() != '/') throw SpawnError(couldNotRun(path, ENOENT));
  return path;
}

// The argument vector as posix_spawn wants it. The pointers borrow from `argv`, which outlives
// the call, so there is nothing to free by hand.
std::vector<char*> argumentPointers(const std::vector<std::string>& argv) {
  std::vector<char*> pointers;
  pointers.reserve(argv.size() + 1);
  for (const std::string& argument : argv) pointers.push_back(const_cast<char*>(argument.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

int waitForChild(pid_t child, const std::string& path) {
  int waitStatus = 0;
  while (::waitpid(child, &waitStatus, 0) < 0) {
    if (errno != EINTR) throw SpawnError("lost track of " + path + ": " + std::strerror(errno));
  }
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return WEXITSTATUS(waitStatus);
}

struct PipeEnds {
  platform::UniqueFd read;
  platform::UniqueFd write;
};

std::optional<PipeEnds> makePipe() {
  int fds[2];
  // Close-on-exec, so that no other child started meanwhile holds a write end open.
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  return PipeEnds{platform::UniqueFd(fds[0]), platform::UniqueFd(fds[1])};
}

// Reads both pipes until both reach their end, whichever the child writes first.
void drain(platform::UniqueFd& outFd, std::string& out, platform::UniqueFd& errFd,
           std::string& err) {
  char buffer[4096];
  while (outFd || errFd) {
    pollfd watched[2];
    nfds_t count = 0;
    for (platform::UniqueFd* fd : {&outFd, &errFd}) {
      if (*fd) watched[count++] = {fd->get(), POLLIN, 0};
    }
    if (::poll(watched, count, -1) < 0) {
      if (errno == EINTR) continue;
      // Nothing more can be read; closing the pipes lets a child still writing end rather than
      // block, so the wait that follows returns.
      outFd.reset();
      errFd.reset();
      return;
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (watched[i].revents == 0) continue;
      const bool isOut = watched[i].fd == outFd.get();
      platform::UniqueFd& fd = isOut ? outFd : errFd;
      std::string& text = isOut ? out : err;
      const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        fd.reset();
        continue;
      }
      const size_t room = kMaxKeptOutput - std::min(text.size(), kMaxKeptOutput);
      text.append(buffer, std::min(room, static_cast<size_t>(n)));
    }
  }
}

}  // namespace

int spawnAndWait(const std::vector<std::string>& argv) {
  const std::string& path = programPath(argv);
  std::vector<char*> pointers = argumentPointers(argv);
  // The child writes to the same streams; what this process wrote before must come first.
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, path.c_str(), nullptr, nullptr, pointers.data(), environ);
  if (spawned != 0) throw SpawnError(couldNotRun(path, spawned));
  return waitForChild(child, path);
}

CapturedRun spawnCapturing(const std::vector<std::string>& argv) {
  const std::string& path = programPath(argv);
  std::vector<char*> pointers = argumentPointers(argv);
  auto outPipe = makePipe();
  auto errPipe = makePipe();
  if (!outPipe || !errPipe) throw SpawnError(couldNotRun(path, errno));

  platform::ChildDescriptors descriptors;
  descriptors.nothing(STDIN_FILENO, O_RDONLY)
      .give(outPipe->write.get(), STDOUT_FILENO)
      .give(errPipe->write.get(), STDERR_FILENO);
  platform::ChildAttributes attributes;

  pid_t child = 0;
  const int spawned = posix_spawn(&child, path.c_str(), descriptors.get(), attributes.get(),
                                  pointers.data(), environ);
  // Only the child may hold the write ends, so that its end is the pipes' end.
  outPipe->write.reset();
  errPipe->write.reset();
  if (spawned != 0) throw SpawnError(couldNotRun(path, spawned));

  CapturedRun run;
  drain(outPipe->read, run.out, errPipe->read, run.err);
  run.status = waitForChild(child, path);
  return run;
}

}  // namespace vantle::logs
