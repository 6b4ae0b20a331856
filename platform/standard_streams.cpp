// The three standard descriptors, from the first line of main() to the last flush.
#include "platform/standard_streams.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace vantle::platform {

void openStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() takes the lowest free number, which is this one: the lower ones are open by now.
    int opened = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    // Without the null device there is no safe way on: anything opened later could take the
    // number.
    if (opened != fd) std::abort();
  }
}

std::optional<std::string> flushStandardOutput() {
  // The C stream first: the C++ one flushes it too when they are synchronised, and the reason
  // of the first failure is the one to keep.
  errno = 0;
  bool flushed = std::fflush(stdout) == 0;
  int reason = errno;
  std::cout.flush();
  if (flushed && !std::ferror(stdout) && std::cout.good()) return std::nullopt;
  // A write that failed earlier, inside the buffer's own flush, leaves the stream's error flag
  // but no reason behind; the descriptor, tried once more with nothing, may still tell it.
  if (reason == 0 && ::write(STDOUT_FILENO, "", 0) < 0) reason = errno;
  return std::strerror(reason != 0 ? reason : EIO);
}

int runWithStandardStreams(std::string_view program, const std::function<int()>& commandLine) {
  openStandardDescriptors();
  int status = commandLine();
  if (auto unwritten = flushStandardOutput(); unwritten && status == 0) {
    std::cerr << program << ": write error: " << *unwritten << "\n";
    return 1;
  }
  return status;
}

}  // namespace vantle::platform
