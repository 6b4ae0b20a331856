// Child process runner for end-to-end tests. Output pipes are drained
// together with poll() so a chatty child can never deadlock against us, and
// the child's exit (not the pipes' end-of-file) ends the wait, so a
// grandchild left holding the pipes cannot stall a test.
#include "tests/support/run_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace vantle::testing {
namespace {

// Launches a program and collects its output and exit status; the two public functions only choose
// arguments for run(). There the program path is resolved, the pipes are made, the child is
// spawned and the parent drops its copies of the child's ends. One loop then checks for exit,
// checks the deadline, polls, drains output and feeds input until the child is reaped. Fd owns the
// descriptors, so an exception leaving run() closes them.
constexpr const char* kDefaultSearchPath = "/usr/local/bin:/usr/bin:/bin";
// Without a pidfd we cannot poll for the child's exit, so look every so often.
constexpr int kExitCheckMs = 10;

// Sole owner of one descriptor, with -1 for none. Only move assignment exists, so a slot starts
// empty and is filled later from a temporary.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

struct Pipe {
  Fd read;
  Fd write;
};

// Both ends close-on-exec: the child only gets what dup2 puts on 0, 1 and 2.
void makePipe(Pipe& pipe, bool parentReads) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0)
    throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
  pipe.read = Fd(fds[0]);
  pipe.write = Fd(fds[1]);
  // Only the parent's end is non-blocking: the loop in run() must not hang in read or write, while
  // the child sees an ordinary blocking pipe.
  const int parentEnd = parentReads ? fds[0] : fds[1];
  fcntl(parentEnd, F_SETFL, fcntl(parentEnd, F_GETFL) | O_NONBLOCK);
}

// A pseudo-terminal in the place of a pipe: the child writes to the terminal's side, we read
// the other. Raw mode, so that no newline comes back as "\r\n".
void makeTerminal(Pipe& pipe) {
  int reading = -1;
  int writing = -1;
  if (openpty(&reading, &writing, nullptr, nullptr, nullptr) != 0)
    throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
  pipe.read = Fd(reading);
  pipe.write = Fd(writing);
  termios mode{};
  if (tcgetattr(writing, &mode) == 0) {
    cfmakeraw(&mode);
    tcsetattr(writing, TCSANOW, &mode);
  }
  for (int fd : {reading, writing}) fcntl(fd, F_SETFD, FD_CLOEXEC);
  fcntl(reading, F_SETFL, fcntl(reading, F_GETFL) | O_NONBLOCK);
}

// Returns the first regular file in PATH order that this process may execute. With PATH "/a::/b"
// and name "x" it tries "/a/x", "./x" and "/b/x". A name with a slash is returned unchecked, so a
// missing file shows up only when spawn() fails.
std::string resolveProgram(const std::string& name, const std::vector<std::string>& environment) {
  if (name.find('/') != std::string::npos) return name;
  std::string searchPath = kDefaultSearchPath;
  for (const std::string& entry : environment) {
    // There is no break, so the last of several PATH entries wins.
    if (entry.rfind("PATH=", 0) == 0) searchPath = entry.substr(5);
  }
  size_t start = 0;
  for (;;) {
    const size_t colon = searchPath.find(':', start);
    // For the last folder colon is npos; substr cuts the resulting huge count down to the rest of
    // the string.
    std::string folder = searchPath.substr(start, colon - start);
    const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
    struct stat info {};
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  throw std::runtime_error("runProcess: " + name + " not found in PATH " + searchPath);
}

// Reads what is available; resets the fd at end-of-file.
void drain(Fd& fd, std::string& sink) {
  char buffer[65536];
  // Needs a non-blocking descriptor, since EAGAIN is the way out while a writer is still alive. An
  // fd that was already reset is skipped, so draining again after the end is harmless.
  while (fd.open()) {
    const ssize_t n = read(fd.get(), buffer, sizeof(buffer));
    if (n > 0) {
      sink.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      fd.reset();
    } else if (errno == EAGAIN) {
      return;
    }
  }
}

// Writing to a child that stopped reading raises SIGPIPE in this thread; keep
// it blocked while we talk to the child and swallow it afterwards.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous_);
  }
  ~SigpipeBlock() {
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE must be consumed before the old mask returns, or it would be delivered at that
    // moment. If the caller had it blocked already, it stays pending for the caller.
    if (sigismember(&pending, SIGPIPE) == 1 && sigismember(&previous_, SIGPIPE) == 0) {
      sigset_t pipeOnly;
      sigemptyset(&pipeOnly);
      sigaddset(&pipeOnly, SIGPIPE);
      const timespec now{0, 0};
      sigtimedwait(&pipeOnly, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

 private:
  sigset_t previous_;
};

pid_t spawn(const std::string& program, const std::vector<std::string>& argv,
            const std::vector<std::string>& environment, const std::string& workingDirectory,
            Pipe* input, Pipe& output, Pipe& error) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input != nullptr) {
    posix_spawn_file_actions_adddup2(&actions, input->read.get(), 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, output.write.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, error.write.get(), 2);
  if (!workingDirectory.empty())
    posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());

  // The test runner's own signal setup must not leak into the program under test.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGCHLD})
    sigaddset(&defaults, signal);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // Group 0 means a new group whose id is the child's pid, which is what lets run() reach it with
  // kill(-pid).
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  // These arrays borrow the strings' own buffers, so argv and environment must stay unchanged
  // until posix_spawn returns. Both need the closing null.
  std::vector<char*> argvPointers;
  for (const std::string& arg : argv) argvPointers.push_back(const_cast<char*>(arg.c_str()));
  argvPointers.push_back(nullptr);
  std::vector<char*> environmentPointers;
  for (const std::string& entry : environment)
    environmentPointers.push_back(const_cast<char*>(entry.c_str()));
  environmentPointers.push_back(nullptr);

  pid_t pid = -1;
  const int result = posix_spawn(&pid, program.c_str(), &actions, &attributes, argvPointers.data(),
                                 environmentPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns the error number rather than setting errno, hence strerror(result).
  if (result != 0)
    throw std::runtime_error("runProcess: cannot start " + program + ": " + std::strerror(result));
  return pid;
}

// Folds a wait status into one number: exit 3 gives 3, death by SIGTERM (15) gives 128 + 15 = 143.
int decodeStatus(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return -1;
}

ProcessResult run(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                  const std::string& workingDirectory, double timeoutSeconds,
                  const std::optional<std::string>& standardInput, bool outputOnTerminal) {
  if (argv.empty()) throw std::invalid_argument("runProcess: empty argv");
  const std::string program = resolveProgram(argv[0], environment);
  Pipe input;
  Pipe output;
  Pipe error;
  if (standardInput) makePipe(input, false);
  if (outputOnTerminal) {
    makeTerminal(output);
  } else {
    makePipe(output, true);
  }
  makePipe(error, true);

  SigpipeBlock sigpipeBlock;
  const pid_t pid = spawn(program, argv, environment, workingDirectory,
                          standardInput ? &input : nullptr, output, error);
  // If the parent kept these, the outputs would never reach end-of-file, and writing to a child
  // that closed its stdin would fill the pipe instead of failing with EPIPE.
  input.read.reset();
  output.write.reset();
  error.write.reset();
  const std::string noInput;
  const std::string& inputText = standardInput ? *standardInput : noInput;
  size_t inputSent = 0;
  if (inputText.empty()) input.write.reset();
#ifdef SYS_pidfd_open
  // If the call fails it returns -1, the Fd counts as closed, and the loop falls back to looking
  // every kExitCheckMs.
  Fd exitFd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
#else
  Fd exitFd;
#endif

  ProcessResult result;
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(timeoutSeconds));
  int waitStatus = 0;
  // The whole group, so helpers the child started in the background go too.
  auto killAndReap = [&] {
    kill(-pid, SIGKILL);
    // Reaches the child even if it has moved to another process group. The blocking waitpid then
    // fills waitStatus, so a child killed here reports 128 + 9 = 137.
    kill(pid, SIGKILL);
    while (waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
    }
  };
  for (;;) {
    // Comes before the deadline check, so a child that has already exited counts as finished even
    // when the time is up.
    if (waitpid(pid, &waitStatus, WNOHANG) == pid) break;
    const double leftMs =
        std::chrono::duration<double, std::milli>(deadline - Clock::now()).count();
    if (leftMs <= 0) {
      killAndReap();
      result.timedOut = true;
      break;
    }
    pollfd fds[4];
    nfds_t count = 0;
    auto watch = [&](const Fd& fd, short events) {
      // Closed descriptors are left out; one kept at end-of-file would make poll return at once in
      // every round.
      if (fd.open()) fds[count++] = pollfd{fd.get(), events, 0};
    };
    watch(output.read, POLLIN);
    watch(error.read, POLLIN);
    watch(input.write, POLLOUT);
    watch(exitFd, POLLIN);
    // Rounded up, so 0.4 ms left waits 1 ms instead of spinning on 0. The cap keeps the cast
    // within int for very long limits.
    int timeoutMs = static_cast<int>(std::min(std::ceil(leftMs), 1e9));
    if (!exitFd.open()) timeoutMs = std::min(timeoutMs, kExitCheckMs);
    if (poll(fds, count, timeoutMs) < 0 && errno != EINTR) {
      const int pollError = errno;
      killAndReap();
      errno = pollError;
      throw std::runtime_error(std::string("runProcess: poll: ") + std::strerror(errno));
    }
    drain(output.read, result.out);
    drain(error.read, result.err);
    if (input.write.open()) {
      // Tried in each round, whether or not poll reported room: a full pipe gives EAGAIN and
      // inputSent stays put. A partial write resumes from inputSent next time, and closing the end
      // after the last byte gives the child its end-of-file.
      const ssize_t n =
          write(input.write.get(), inputText.data() + inputSent, inputText.size() - inputSent);
      if (n > 0) inputSent += static_cast<size_t>(n);
      // EPIPE: the child closed its stdin early; that is its business.
      if (inputSent == inputText.size() || (n < 0 && errno != EAGAIN && errno != EINTR))
        input.write.reset();
    }
  }
  // Everything the child wrote before exiting is already in the pipes.
  drain(output.read, result.out);
  drain(error.read, result.err);
  result.status = decodeStatus(waitStatus);
  return result;
}

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment,
                         const std::string& workingDirectory, double timeoutSeconds,
                         const std::optional<std::string>& standardInput) {
  return run(argv, environment, workingDirectory, timeoutSeconds, standardInput, false);
}

// With nullopt as input the child's stdin is /dev/null; only its stdout is the terminal.
ProcessResult runOnTerminal(const std::vector<std::string>& argv,
                            const std::vector<std::string>& environment,
                            const std::string& workingDirectory, double timeoutSeconds) {
  return run(argv, environment, workingDirectory, timeoutSeconds, std::nullopt, true);
}

}  // namespace vantle::testing
