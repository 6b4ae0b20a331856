// Starting a program that lives on without us.
//
// The caller may be threaded, so between fork and exec the children may only make async-signal-safe
// calls: everything they need (the argument vector, the program's path) is made before the fork,
// and they report a failure as an errno written into a close-on-exec pipe. The pipe reaches its
// end when the program's exec succeeds (the descriptor closes with it) or when the last child
// holding it ends, so one read tells the two apart.
#include "platform/detached_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/unique_fd.hpp"

extern char** environ;

namespace vantle::platform {
namespace {

// Tells the parent why the start failed, and ends the child. Async-signal-safe.
[[noreturn]] void failChild(int reportFd, int error) {
  while (::write(reportFd, &error, sizeof error) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

// Puts the program's process in the state a program started from a desktop expects: a server
// may block SIGINT and SIGTERM (to read them from a descriptor) and ignore SIGPIPE, and both a
// mask and an ignored signal survive exec. The C library's own reserved signals cannot be
// changed here and stay as they were. Async-signal-safe.
void resetSignals() {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) {
    ::sigaction(signal, &byDefault, nullptr);  // fails harmlessly for SIGKILL, SIGSTOP and the like
  }
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace

std::variant<std::string, int> findProgram(const std::string& name) {
  if (name.empty()) return ENOENT;
  if (name.find('/') != std::string::npos) {
    if (name.front() != '/') return ENOENT;
    return name;
  }
  const char* searchPath = std::getenv("PATH");
  std::string folders = searchPath ? searchPath : "/bin:/usr/bin";
  int error = ENOENT;
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string folder = folders.substr(start, end - start);
    start = end + 1;
    if (folder.empty() || folder.front() != '/') continue;
    std::string candidate = folder;
    candidate.append("/").append(name);
    struct stat status {};
    if (::stat(candidate.c_str(), &status) != 0) continue;
    if (S_ISREG(status.st_mode) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    // As a shell does: something there that cannot be run is reported only when nothing else
    // further along the path can.
    error = EACCES;
  }
  return error;
}

int startDetached(const std::vector<std::string>& argv, const std::string& workingDirectory) {
  if (argv.empty()) return EINVAL;
  auto found = findProgram(argv.front());
  if (const int* error = std::get_if<int>(&found)) return *error;
  const std::string& program = std::get<std::string>(found);
  std::vector<char*> arguments;
  arguments.reserve(argv.size() + 1);
  for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);

  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return errno;
  UniqueFd readEnd(ends[0]);
  UniqueFd writeEnd(ends[1]);

  pid_t middle = ::fork();
  if (middle < 0) return errno;
  if (middle == 0) {
    // The intermediate child: a new session, so the program has no controlling terminal and no
    // signal meant for the caller's process group reaches it; then the program, and away.
    if (::setsid() < 0) failChild(writeEnd.get(), errno);
    pid_t child = ::fork();
    if (child < 0) failChild(writeEnd.get(), errno);
    if (child > 0) ::_exit(0);
    int null = ::open("/dev/null", O_RDWR);
    if (null < 0) failChild(writeEnd.get(), errno);
    for (int stream = 0; stream < 3; ++stream) {
      if (::dup2(null, stream) < 0) failChild(writeEnd.get(), errno);
    }
    if (null > 2) ::close(null);
    if (!workingDirectory.empty() && ::chdir(workingDirectory.c_str()) != 0) {
      failChild(writeEnd.get(), errno);
    }
    resetSignals();
    ::execve(program.c_str(), arguments.data(), environ);
    failChild(writeEnd.get(), errno);
  }

  writeEnd.reset();
  int childError = 0;
  size_t got = 0;
  auto* bytes = reinterpret_cast<char*>(&childError);
  while (got < sizeof childError) {
    ssize_t n = ::read(readEnd.get(), bytes + got, sizeof childError - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  return got == sizeof childError ? childError : 0;
}

}  // namespace vantle::platform
