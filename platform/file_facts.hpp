// An entry's times, size and type from one statx, for an index that keeps them beside each name.
//
// The entry itself is looked at, never what a symbolic link points to, and a network file system
// answers from what it holds already instead of asking its server (AT_STATX_DONT_SYNC): an index
// of a whole tree must not wait on a round trip for each of its files.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace vantle::platform {

struct FileFacts {
  int64_t modified = 0;  // seconds since 1970, UTC
  // The birth time where the file system keeps one, else the last change of the inode.
  int64_t created = 0;
  uint64_t size = 0;
  mode_t type = 0;  // the file-type bits of st_mode (S_IFDIR, S_IFLNK...)
  bool isDir() const { return (type & S_IFMT) == S_IFDIR; }
};

// The facts of `name` in the folder open as `folderFd` (or AT_FDCWD, `name` then a path shorter
// than PATH_MAX): 0, or the errno of the failed statx (ENOENT for an entry gone meanwhile).
int factsAt(int folderFd, const char* name, FileFacts& facts);

// The same for an absolute path of any length.
int factsOf(const std::string& path, FileFacts& facts);

}  // namespace vantle::platform
