/*
 * Runs a private D-Bus daemon and an Avahi daemon on top of it, and points this process's system
 * bus address at the first. The constructor takes a machine-wide lock, starts the bus, reads its
 * address from a pipe, writes Avahi's configuration and waits for Avahi to report that it is up. A
 * step that fails leaves its reason in skipReason instead of throwing, and the process ids still
 * at -1 tell the destructor what there is to stop. The lock lasts as long as the object, so it is
 * given up only after both daemons have ended.
 */
#include "tests/support/private_avahi.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace vantle::testing {
namespace {

constexpr const char* kBus = "/usr/bin/dbus-daemon";
constexpr const char* kAvahi = "/usr/sbin/avahi-daemon";
constexpr const char* kTurnFile = "/tmp/vantle-test-avahi.lock";

// Starts argv with standard output into `out` (or the null device) and standard error into the
// file `errorFile` (or the null device). -1 when it cannot be started.
pid_t spawn(const std::vector<std::string>& argv, int out, const std::string& errorFile) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out >= 0) {
    // The duplicate does not inherit close-on-exec, so the child keeps its standard output
    // although the pipe's own descriptors close.
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  // Truncating matters for a restart: startDaemon searches this file for the startup message and
  // must not find the previous run's.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO,
                                   errorFile.empty() ? "/dev/null" : errorFile.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // The error comes back as the return value, not through errno.
  int failed = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return failed == 0 ? pid : -1;
}

void end(pid_t& pid) {
  // The guard is vital: kill(-1) would signal every process this user may signal. Resetting pid to
  // -1 below makes a second call harmless.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  pid = -1;
}

std::string fileText(const std::string& path) {
  // A file that cannot be opened gives an empty string, which callers treat as a log with nothing
  // in it yet.
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string lastLine(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  // For "one\ntwo\n" the trailing newline is already gone, so this finds the one after "one" and
  // returns "two"; a single line is returned whole.
  size_t start = text.rfind('\n');
  return start == std::string::npos ? text : text.substr(start + 1);
}

std::string busSocket() {
  const char* temporary = std::getenv("TMPDIR");
  // Process 4242 with no absolute TMPDIR gets /tmp/vantle-test-bus-4242. The name stays the same
  // for each bus this process starts.
  return std::string(temporary && *temporary == '/' ? temporary : "/tmp") + "/vantle-test-bus-" +
         std::to_string(::getpid());
}

}  // namespace

std::string PrivateAvahi::busAddressOfThisProcess() { return "unix:path=" + busSocket(); }

PrivateAvahi::PrivateAvahi(const std::string& folder)
    : hostName("vantle-test-" + std::to_string(::getpid())), folder_(folder) {
  if (::access(kAvahi, X_OK) != 0 || ::access(kBus, X_OK) != 0) {
    skipReason = "avahi-daemon or dbus-daemon is not installed";
    return;
  }
  // flock needs no write access, so users who share the machine share the file whoever made it.
  turn_.reset(::open(kTurnFile, O_RDONLY | O_CREAT | O_CLOEXEC, 0644));
  // Blocks until the current holder closes the file. The descriptor is opened close-on-exec so
  // that the daemons do not inherit the lock and keep it.
  if (turn_.get() < 0 || ::flock(turn_.get(), LOCK_EX) != 0) {
    skipReason = std::string("cannot take turns on ") + kTurnFile;
    return;
  }
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    skipReason = "pipe failed";
    return;
  }
  platform::UniqueFd readEnd(fds[0]);
  platform::UniqueFd writeEnd(fds[1]);
  // The session's rules: anyone of this user may own any name, the daemon's included.
  ::unlink(busSocket().c_str());
  bus_ = spawn({kBus, "--session", "--nofork", "--nopidfile",
                "--address=" + busAddressOfThisProcess(), "--print-address=1"},
               writeEnd.get(), "");
  // While this process held a write end, the read below would never see end of file if the daemon
  // died.
  writeEnd.reset();
  char byte;
  while (bus_ > 0 && ::read(readEnd.get(), &byte, 1) == 1 && byte != '\n') busAddress += byte;
  // End of file before any byte arrived, or a failed spawn, leaves the address empty.
  if (busAddress.empty()) {
    skipReason = "dbus-daemon did not start";
    return;
  }
  // Without the bus's guid, which changes with every bus and which libdbus would hold on to.
  busAddress = busAddressOfThisProcess();
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", busAddress.c_str(), 1);
  // On the loopback interface only: the tests' services are nobody else's business on the
  // machine's network.
  std::ofstream(folder + "/avahi-daemon.conf")
      << "[server]\nhost-name=" << hostName
      << "\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=lo\nenable-dbus=yes\n"
         "ratelimit-burst=1000\n"
         "[wide-area]\nenable-wide-area=no\n"
         "[publish]\npublish-hinfo=no\npublish-workstation=no\n";
  // The result needs no check here, since a failure is left in skipReason.
  startDaemon();
}

PrivateAvahi::~PrivateAvahi() {
  // Avahi is a client of the bus, so it is stopped first.
  end(daemon_);
  end(bus_);
  ::unlink(busSocket().c_str());
  // An empty address means the constructor returned before setting the variable.
  if (!busAddress.empty()) ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

void PrivateAvahi::stopDaemon() { end(daemon_); }

bool PrivateAvahi::startDaemon() {
  // Makes a call while the daemon is running a restart.
  end(daemon_);
  const std::string log = folder_ + "/avahi-daemon.log";
  daemon_ = spawn({kAvahi, "-f", folder_ + "/avahi-daemon.conf", "--no-drop-root", "--no-chroot",
                   "--no-rlimits", "--no-proc-title"},
                  -1, log);
  if (daemon_ <= 0) {
    skipReason = "avahi-daemon could not be started";
    return false;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    std::string text = fileText(log);
    if (text.find("Server startup complete") != std::string::npos) return true;
    int status = 0;
    // Polled about every 20 ms, so an early exit is noticed without using up the ten seconds. This
    // call also reaps the process, hence daemon_ is cleared: its id may be reused and must not be
    // signalled later.
    if (::waitpid(daemon_, &status, WNOHANG) == daemon_) {
      daemon_ = -1;
      skipReason = "avahi-daemon cannot run here: " + lastLine(text);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  end(daemon_);
  skipReason = "avahi-daemon did not come up: " + lastLine(fileText(log));
  return false;
}

}  // namespace vantle::testing
