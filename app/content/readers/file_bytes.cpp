// pread in large steps into a buffer sized once.
#include "app/content/readers/file_bytes.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace vantle::app::content {

// Asks again after each short read, so fewer bytes than `count` means the file ended.
std::optional<std::string> readFileBytes(int fd, uint64_t offset, uint64_t count) {
  std::string bytes;
  bytes.resize(count);
  uint64_t done = 0;
  while (done < count) {
    // 40 MiB goes in steps of 16, 16 and 8.
    const size_t step = static_cast<size_t>(std::min<uint64_t>(count - done, 1u << 24));
    const ssize_t got = ::pread(fd, bytes.data() + done, step, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    done += static_cast<uint64_t>(got);
  }
  // Cuts the zero bytes that the first resize left past the file's end.
  bytes.resize(done);
  return bytes;
}

}  // namespace vantle::app::content
