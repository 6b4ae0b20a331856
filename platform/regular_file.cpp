// Opening one of the programs' own files without waiting on it.
#include "platform/regular_file.hpp"

#include <sys/stat.h>

#include <cerrno>

namespace vantle::platform {

UniqueFd openRegularFile(const std::string& path, int flags) {
  UniqueFd fd(::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return fd;
  struct stat info {};
  int error = 0;
  if (::fstat(fd.get(), &info) != 0) {
    error = errno;
  } else if (!S_ISREG(info.st_mode)) {
    error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
  }
  if (error == 0) return fd;
  fd.reset();
  errno = error;
  return fd;
}

}  // namespace vantle::platform
