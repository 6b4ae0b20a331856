// An exclusive lock between processes: flock() on a lock file of its own, held for the lock's
// lifetime. Readers and writers of one shared file take it around each read-change-write, so that
// two processes changing the file at once cannot both start from the old content and the second
// write undo the first.
#pragma once

#include <string>

#include "platform/unique_fd.hpp"

namespace vantle::platform {

class ExclusiveFileLock {
 public:
  // Opens `path` (made with mode 0600 when missing; a link there is never followed) and waits for
  // the lock. When the file cannot be opened, nothing is held and `error()` says why: the caller
  // decides whether to go on unlocked.
  explicit ExclusiveFileLock(const std::string& path);
  // Closing the file releases the lock.

  bool held() const { return fd_ && error_ == 0; }
  int error() const { return error_; }

 private:
  UniqueFd fd_;
  int error_ = 0;
};

}  // namespace vantle::platform
