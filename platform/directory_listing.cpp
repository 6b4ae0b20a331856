// Reading a folder's entries straight from getdents64.
#include "platform/directory_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace vantle::platform {
namespace {

// The kernel's record layout for getdents64 (glibc 2.36 has no wrapper we can rely on): an 8-byte
// inode number, an 8-byte offset, a 2-byte record length, a 1-byte type, then the name with its
// terminating zero.
constexpr size_t kLengthAt = 16;
constexpr size_t kTypeAt = 18;
constexpr size_t kNameAt = 19;

EntryType typeFromStat(int folderFd, const char* name) {
  struct stat info {};
  if (::fstatat(folderFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return EntryType::other;
  if (S_ISDIR(info.st_mode)) return EntryType::folder;
  if (S_ISLNK(info.st_mode)) return EntryType::symlink;
  if (S_ISREG(info.st_mode)) return EntryType::file;
  return EntryType::other;
}

// The folder above `path` opened (of any length, following links as a path would), and the
// rest of the path below it, shorter than PATH_MAX. A path short enough is all rest.
struct PathStart {
  UniqueFd folder;
  std::string rest;
  int error = 0;
};

PathStart startOf(const std::string& path) {
  PathStart start;
  size_t from = 0;
  while (path.size() - from >= PATH_MAX) {
    // The longest run of whole components that one openat takes.
    size_t end = path.rfind('/', from + PATH_MAX - 1);
    if (end == std::string::npos || end < from) {
      start.error = ENAMETOOLONG;  // a single name longer than any file system allows
      return start;
    }
    if (end > from || from == 0) {
      std::string part = end == 0 ? std::string("/") : path.substr(from, end - from);
      int at = start.folder ? start.folder.get() : AT_FDCWD;
      UniqueFd next(::openat(at, part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (!next) {
        start.error = errno;
        return start;
      }
      start.folder = std::move(next);
    }
    from = end + 1;
  }
  start.rest = path.substr(from);
  return start;
}

}  // namespace

OpenedFolder openFolderAt(int parentFd, const std::string& name) {
  OpenedFolder opened;
  opened.fd.reset(
      ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!opened.fd) opened.error = errno;
  return opened;
}

OpenedFolder openFolder(const std::string& path) {
  PathStart start = startOf(path);
  if (start.error != 0) return {UniqueFd(), start.error};
  return openFolderAt(start.folder ? start.folder.get() : AT_FDCWD,
                      start.rest.empty() ? std::string(".") : start.rest);
}

int statEntry(const std::string& path, struct stat& info) {
  if (path.size() < PATH_MAX) return ::lstat(path.c_str(), &info) == 0 ? 0 : errno;
  size_t slash = path.rfind('/');
  OpenedFolder parent = openFolder(path.substr(0, slash == 0 ? 1 : slash));
  if (!parent.fd) return parent.error;
  std::string name = path.substr(slash + 1);
  return ::fstatat(parent.fd.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

bool isPassingListingError(int error) {
  return error == EMFILE || error == ENFILE || error == ENOMEM || error == EINTR ||
         error == EAGAIN || error == ENOBUFS;
}

int listDirectory(const std::string& path, const EntryVisitor& visit) {
  OpenedFolder folder = openFolder(path);
  if (!folder.fd) return folder.error;
  return listOpenFolder(folder.fd.get(), visit);
}

int listOpenFolder(int folderFd, const EntryVisitor& visit) {
  if (::lseek(folderFd, 0, SEEK_SET) < 0) return errno;
  alignas(8) char buffer[32768];
  while (true) {
    long got = ::syscall(SYS_getdents64, folderFd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) return 0;
    for (long offset = 0; offset < got;) {
      const char* record = buffer + offset;
      unsigned short length = 0;
      std::memcpy(&length, record + kLengthAt, sizeof length);
      auto type = static_cast<unsigned char>(record[kTypeAt]);
      const char* name = record + kNameAt;
      offset += length;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      EntryType kind;
      switch (type) {
        case DT_DIR:
          kind = EntryType::folder;
          break;
        case DT_REG:
          kind = EntryType::file;
          break;
        case DT_LNK:
          kind = EntryType::symlink;
          break;
        case DT_UNKNOWN:
          kind = typeFromStat(folderFd, name);
          break;
        default:
          kind = EntryType::other;
          break;
      }
      visit(std::string_view(name, std::strlen(name)), kind);
    }
  }
}

}  // namespace vantle::platform
