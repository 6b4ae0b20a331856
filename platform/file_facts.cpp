// An entry's facts from statx.
#include "platform/file_facts.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>

#include "platform/directory_listing.hpp"

namespace vantle::platform {

int factsAt(int folderFd, const char* name, FileFacts& facts) {
  struct statx info {};
  constexpr unsigned kWanted = STATX_TYPE | STATX_MTIME | STATX_BTIME | STATX_CTIME | STATX_SIZE;
  if (::statx(folderFd, name, AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, kWanted, &info) != 0) {
    return errno;
  }
  facts.modified = info.stx_mtime.tv_sec;
  // The mask says which fields the file system filled: ext4 and btrfs keep a birth time, tmpfs
  // before 5.18 and many network file systems do not.
  facts.created = (info.stx_mask & STATX_BTIME) ? info.stx_btime.tv_sec : info.stx_ctime.tv_sec;
  facts.size = info.stx_size;
  facts.type = info.stx_mode & S_IFMT;
  return 0;
}

int factsOf(const std::string& path, FileFacts& facts) {
  if (path.size() < PATH_MAX) return factsAt(AT_FDCWD, path.c_str(), facts);
  size_t slash = path.rfind('/');
  OpenedFolder parent = openFolder(path.substr(0, slash == 0 ? 1 : slash));
  if (!parent.fd) return parent.error;
  return factsAt(parent.fd.get(), path.c_str() + slash + 1, facts);
}

}  // namespace vantle::platform
