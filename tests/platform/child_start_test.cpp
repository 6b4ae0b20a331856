// How children begin: signals at their defaults and unblocked, the descriptors given.
#include "platform/child_start.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/unique_fd.hpp"

extern char** environ;

namespace vantle::platform {
namespace child_start_test {
namespace {

// What a shell started with `attributes` prints for `script`, with its output on a pipe.
std::string childOutput(const ChildAttributes& attributes, const std::string& script,
                        pid_t* started = nullptr) {
  int ends[2];
  EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  UniqueFd readEnd(ends[0]);
  UniqueFd writeEnd(ends[1]);
  ChildDescriptors descriptors;
  descriptors.nothing(STDIN_FILENO, O_RDONLY).give(writeEnd.get(), STDOUT_FILENO);
  const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
  pid_t child = -1;
  EXPECT_EQ(posix_spawn(&child, argv[0], descriptors.get(), attributes.get(),
                        const_cast<char**>(argv), environ),
            0);
  if (started) *started = child;
  writeEnd.reset();
  std::string output;
  char buffer[512];
  for (ssize_t n; (n = ::read(readEnd.get(), buffer, sizeof buffer)) > 0;) output.append(buffer, n);
  int status = 0;
  ::waitpid(child, &status, 0);
  return output;
}

// The signals a shell finds ignored and blocked, from /proc/self/status, as two hexadecimal
// masks (bit n - 1 for signal n) on one line.
constexpr const char* kSignalLines =
    "printf '%s %s' $(sed -n 's/^SigIgn:\\t//p; s/^SigBlk:\\t//p' /proc/self/status)";

// The standard signals (1 to 31) of such a mask: the C library's own real-time signals (32, 33)
// are its business, set up by posix_spawn itself.
unsigned long standardSignals(const std::string& mask) {
  return std::stoul(mask, nullptr, 16) & 0x7fffffffUL;
}

TEST(ChildStartTest, AChildStartsWithNoSignalIgnoredOrBlocked) {
  // As the app and the MCP server run: SIGPIPE and SIGHUP ignored, the stop signals blocked.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction oldPipe {
  }, oldHangUp{};
  ::sigaction(SIGPIPE, &ignore, &oldPipe);
  ::sigaction(SIGHUP, &ignore, &oldHangUp);
  sigset_t stops, old;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  ::pthread_sigmask(SIG_BLOCK, &stops, &old);

  const std::string inherited = childOutput(ChildAttributes(), kSignalLines);

  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ::sigaction(SIGPIPE, &oldPipe, nullptr);
  ::sigaction(SIGHUP, &oldHangUp, nullptr);
  const size_t space = inherited.find(' ');
  ASSERT_NE(space, std::string::npos) << inherited;
  // /proc/self/status gives SigBlk before SigIgn.
  EXPECT_EQ(standardSignals(inherited.substr(0, space)), 0u) << "blocked: " << inherited;
  EXPECT_EQ(standardSignals(inherited.substr(space + 1)), 0u) << "ignored: " << inherited;
}

TEST(ChildStartTest, AChildOfItsOwnGroupLeadsIt) {
  pid_t child = -1;
  const std::string group =
      childOutput(ChildAttributes(/*ownGroup=*/true), "cut -d' ' -f5 /proc/$$/stat", &child);
  EXPECT_EQ(std::stoi(group), child);
  const std::string shared = childOutput(ChildAttributes(), "cut -d' ' -f5 /proc/$$/stat", &child);
  EXPECT_EQ(std::stoi(shared), ::getpgrp());
}

// The descriptors a child holds, as ls lists them, and what its 0 is: its 0 the null device, its
// 1 a pipe to us, and with `closeOthers` nothing else of ours.
std::string childDescriptors(bool closeOthers) {
  int out[2];
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  UniqueFd outRead(out[0]);
  UniqueFd outWrite(out[1]);
  ChildDescriptors descriptors;
  descriptors.give(outWrite.get(), STDOUT_FILENO).nothing(STDIN_FILENO, O_RDONLY);
  if (closeOthers) descriptors.closeFrom(3);
  const char* argv[] = {"/bin/sh", "-c", "ls /proc/self/fd; readlink /proc/self/fd/0", nullptr};
  pid_t child = -1;
  ChildAttributes attributes;
  EXPECT_EQ(posix_spawn(&child, argv[0], descriptors.get(), attributes.get(),
                        const_cast<char**>(argv), environ),
            0);
  outWrite.reset();
  std::string output;
  char buffer[512];
  for (ssize_t n; (n = ::read(outRead.get(), buffer, sizeof buffer)) > 0;) output.append(buffer, n);
  ::waitpid(child, nullptr, 0);
  return "\n" + output;
}

TEST(ChildStartTest, AChildHasTheDescriptorsGivenAndNoOthersOfOurs) {
  // A descriptor of ours that is not close-on-exec, at a number nothing else takes.
  UniqueFd ours(::fcntl(STDERR_FILENO, F_DUPFD, 57));
  ASSERT_EQ(ours.get(), 57);
  EXPECT_NE(childDescriptors(false).find("\n57\n"), std::string::npos);  // without closeFrom
  const std::string held = childDescriptors(true);
  EXPECT_EQ(held.find("\n57\n"), std::string::npos) << held;
  EXPECT_NE(held.find("\n/dev/null\n"), std::string::npos) << held;
}

}  // namespace
}  // namespace child_start_test
}  // namespace vantle::platform
