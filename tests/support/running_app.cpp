// The real app stand-in run as a child process.
#include "tests/support/running_app.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace vantle::testing {
namespace {

// Starts the app with its stdout on a pipe and its stderr in a temporary file, and holds the
// constructor until "listening" appears. stop() sends SIGTERM, turns to SIGKILL if the time runs
// out, and remembers the status; the destructor calls it and then deletes the file. This helper
// builds the null-ended array posix_spawn wants; its pointers borrow from `texts`, which must
// outlive them unchanged.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (std::string& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

// Waits for the child's exit for up to `timeout` seconds; -1 if it is still running.
int waitExit(pid_t pid, double timeout) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
  while (true) {
    int status = 0;
    pid_t done = waitpid(pid, &status, WNOHANG);
    // Without WUNTRACED, waitpid reports only children that have ended, so what is not an exit is
    // a signal: SIGTERM gives 128 + 15 = 143.
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (done < 0) return -1;
    // The time is checked after waitpid, so even a time-out of 0 looks once.
    if (std::chrono::steady_clock::now() >= until) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

RunningApp::RunningApp(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& environment, double timeout) {
  char pattern[] = "/tmp/vantle-app-stderr-XXXXXX";
  int errorFd = mkstemp(pattern);
  if (errorFd < 0) throw std::runtime_error("RunningApp: mkstemp failed");
  errorFile_ = pattern;
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("RunningApp: pipe failed");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errorFd, STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The child would otherwise inherit this thread's signal mask, and a blocked SIGTERM would keep
  // stop() waiting for nothing.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = environment;
  auto argvPointers = pointers(argv);
  auto envPointers = pointers(env);
  int spawned = posix_spawn(&pid_, program.c_str(), &actions, &attributes, argvPointers.data(),
                            envPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // With the parent's copy of the write end closed, an app that dies early gives end-of-file below
  // instead of using up the whole time-out.
  close(pipeFds[1]);
  close(errorFd);
  if (spawned != 0) {
    close(pipeFds[0]);
    throw std::runtime_error("RunningApp: cannot start " + program + ": " + strerror(spawned));
  }

  // Read standard output until "listening", the end of output, or the time-out.
  std::string output;
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
  while (output.find("listening\n") == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd entry{pipeFds[0], POLLIN, 0};
    // A time-out or an interrupted poll goes back to the top, where the remaining time is worked
    // out afresh.
    if (poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[256];
    ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    output.append(buffer, static_cast<size_t>(n));
  }
  close(pipeFds[0]);
  // The loop can also end on time-out or end of output, so the text is tested again. The app is
  // stopped before its error file is read, so the message includes what it wrote while shutting
  // down.
  if (output.find("listening\n") == std::string::npos) {
    stop(5);
    throw std::runtime_error("RunningApp: " + program + " did not start: " + errorOutput());
  }
}

RunningApp::~RunningApp() {
  stop(5);
  unlink(errorFile_.c_str());
}

int RunningApp::stop(double timeout) {
  // After the first stop there is no pid left, so a later call, such as the destructor's, returns
  // the remembered status and signals nobody.
  if (pid_ <= 0) return status_;
  kill(pid_, SIGTERM);
  status_ = waitExit(pid_, timeout);
  // Real statuses are never negative, so -1 here means no exit was seen in time. An app that
  // needed SIGKILL reports 137.
  if (status_ < 0) {
    kill(pid_, SIGKILL);
    status_ = waitExit(pid_, 10);
  }
  pid_ = -1;
  return status_;
}

std::string RunningApp::errorOutput() const {
  std::ifstream file(errorFile_);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

}  // namespace vantle::testing
