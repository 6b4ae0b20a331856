// Writing a file all at once.
#include "platform/atomic_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "platform/unique_fd.hpp"
#include "platform/write_all.hpp"

namespace vantle::platform {
namespace {

// What mkostemp puts in place of the X's: six of the letters and digits.
constexpr std::string_view kTemporarySuffix = ".XXXXXX";

// The target of a temporary file's name, or nothing when the name is not one.
std::optional<std::string_view> temporaryTarget(std::string_view name) {
  // At least one character must precede the suffix, so ".Ab12Cd" is refused, while "a.Ab12Cd" has
  // its dot at 1 and yields the target "a".
  if (name.size() <= kTemporarySuffix.size()) return std::nullopt;
  const size_t dot = name.size() - kTemporarySuffix.size();
  const std::string_view random = name.substr(dot + 1);
  auto isLetterOrDigit = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  };
  if (name[dot] != '.' || !std::all_of(random.begin(), random.end(), isLetterOrDigit)) {
    return std::nullopt;
  }
  return name.substr(0, dot);
}

}  // namespace

int makeFolders(const std::string& folder, unsigned mode) {
  // The search starts at 1 so that a leading slash is not taken as a part: "/a/b" makes "/a",
  // then, with no slash left, the whole "/a/b".
  for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    std::string part = folder.substr(0, slash);
    if (!part.empty() && ::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return errno;
    if (slash == std::string::npos) break;
  }
  // EEXIST above may also mean a plain file of that name, so the finished path is checked here; a
  // link to a folder passes.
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
  std::string temporary = path + std::string(kTemporarySuffix);
  // mkostemp rewrites the X's in `temporary`, so the unlink and the rename below use the real
  // name. Being in the target's own folder keeps the rename within one file system.
  UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd) return errno;
  // The errno arrives by value, read before unlink can overwrite it.
  auto fail = [&](int error) {
    ::unlink(temporary.c_str());
    return error;
  };
  // mkostemp creates the file with mode 0600; fchmod sets exactly `mode`, which the umask does not
  // narrow.
  if (::fchmod(fd.get(), mode) != 0) return fail(errno);
  if (!write(fd.get())) return fail(errno);
  // Flushed before the rename: otherwise a power cut could leave the final name on content that
  // never reached the disk.
  if (::fsync(fd.get()) != 0) return fail(errno);
  fd.reset();
  if (::rename(temporary.c_str(), path.c_str()) != 0) return fail(errno);
  return 0;
}

size_t removeUnfinishedWrites(const std::string& folder,
                              const std::function<bool(std::string_view target)>& isTarget) {
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return 0;
  // This descriptor belongs to `listing`, and closedir closes it. Checking and unlinking relative
  // to it keeps both in the folder being listed, even if its path is renamed meanwhile.
  const int fd = ::dirfd(listing);
  size_t removed = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    const auto target = temporaryTarget(name);
    if (!target || !isTarget(*target)) continue;
    // Whatever is there now, as it is: a link is not followed to its file.
    struct stat info {};
    if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) {
      continue;
    }
    if (::unlinkat(fd, entry->d_name, 0) == 0) ++removed;
  }
  ::closedir(listing);
  return removed;
}

}  // namespace vantle::platform
