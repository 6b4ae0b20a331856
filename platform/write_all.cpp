// Writing every byte to a descriptor.
#include "platform/write_all.hpp"

#include <unistd.h>

#include <cerrno>

namespace vantle::platform {

// Hands the remaining bytes to write() and drops from the front of the view what the call took,
// until nothing is left; an empty view succeeds without a system call.
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return false;
    // A zero return sets no errno, so one is supplied here, and the loop cannot spin without
    // progress.
    if (wrote == 0) {
      errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(wrote));
  }
  return true;
}

}  // namespace vantle::platform
