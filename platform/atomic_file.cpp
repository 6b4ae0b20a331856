// Writing a file all at once.
#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/unique_fd.hpp"
#include "platform/write_all.hpp"

namespace vantle::platform {

int makeFolders(const std::string& folder, unsigned mode) {
  for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    std::string part = folder.substr(0, slash);
    if (!part.empty() && ::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return errno;
    if (slash == std::string::npos) break;
  }
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return errno;
  return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

int writeFileAtomically(const std::string& path, std::string_view content, unsigned mode) {
  return writeFileAtomically(
      path, [content](int fd) { return writeAll(fd, content); }, mode);
}

int writeFileAtomically(const std::string& path, const std::function<bool(int fd)>& write,
                        unsigned mode) {
  size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    if (int error = makeFolders(path.substr(0, slash))) return error;
  }
  std::string temporary = path + ".XXXXXX";
  UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd) return errno;
  auto fail = [&](int error) {
    ::unlink(temporary.c_str());
    return error;
  };
  if (::fchmod(fd.get(), mode) != 0) return fail(errno);
  if (!write(fd.get())) return fail(errno);
  if (::fsync(fd.get()) != 0) return fail(errno);
  fd.reset();
  if (::rename(temporary.c_str(), path.c_str()) != 0) return fail(errno);
  return 0;
}

}  // namespace vantle::platform
