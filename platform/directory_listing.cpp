// Reading a folder's entries straight from getdents64.
#include "platform/directory_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/unique_fd.hpp"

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

}  // namespace

int listDirectory(const std::string& path,
                  const std::function<void(std::string_view name, EntryType type)>& visit) {
  UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) return errno;
  alignas(8) char buffer[32768];
  while (true) {
    long got = ::syscall(SYS_getdents64, folder.get(), buffer, sizeof buffer);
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
          kind = typeFromStat(folder.get(), name);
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
