// The standard descriptors at start, and the last flush of standard output.
#include "platform/standard_streams.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace vantle::platform {
namespace standard_streams_test {
namespace {

// Runs `body` in a child process (it changes the process's own descriptors) and returns its exit
// status; `body` returns the child's status.
template <class Body>
int inChild(Body body) {
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(StandardStreamsTest, ClosedDescriptorsAreFilledAndStillFailToBeUsed) {
  int status = inChild([] {
    ::close(0);
    ::close(1);
    openStandardDescriptors();
    for (int fd : {0, 1}) {
      if (::fcntl(fd, F_GETFD) == -1) return 10 + fd;
    }
    // The next descriptor opened is not one of the standard ones.
    int next = ::open("/dev/null", O_RDONLY);
    if (next <= 2) return 20;
    char byte;
    if (::read(0, &byte, 1) != -1 || errno != EBADF) return 30;
    if (::write(1, "x", 1) != -1 || errno != EBADF) return 31;
    return 0;
  });
  EXPECT_EQ(status, 0);
}

TEST(StandardStreamsTest, OpenDescriptorsAreLeftAsTheyAre) {
  int status = inChild([] {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0 || ::dup2(pipeEnds[1], 1) != 1) return 10;
    openStandardDescriptors();
    if (::write(1, "x", 1) != 1) return 11;
    char byte = 0;
    if (::read(pipeEnds[0], &byte, 1) != 1 || byte != 'x') return 12;
    return 0;
  });
  EXPECT_EQ(status, 0);
}

TEST(StandardStreamsTest, AFlushToAFullDiskGivesTheReason) {
  int status = inChild([] {
    int full = ::open("/dev/full", O_WRONLY);
    if (full < 0 || ::dup2(full, 1) != 1) return 10;
    std::printf("some output\n");
    auto failure = flushStandardOutput();
    if (!failure) return 11;
    return *failure == "No space left on device" ? 0 : 12;
  });
  EXPECT_EQ(status, 0);
}

TEST(StandardStreamsTest, AFlushOfWrittenOutputIsClean) {
  int status = inChild([] {
    int null = ::open("/dev/null", O_WRONLY);
    if (null < 0 || ::dup2(null, 1) != 1) return 10;
    std::printf("some output\n");
    return flushStandardOutput() ? 11 : 0;
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace standard_streams_test
}  // namespace vantle::platform
