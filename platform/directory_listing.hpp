// Reading a folder's entries the cheap way: straight from getdents64, with the entry types the
// file system reports, so that walking a large tree costs one system call per few hundred names
// and no stat per file.
//
// Folders are opened relative to a descriptor of the folder above where the caller has one, so a
// walk reaches folders whose paths are longer than PATH_MAX; a path that long given whole is
// opened a part at a time.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>
#include <string_view>

#include "platform/unique_fd.hpp"

namespace vantle::platform {

enum class EntryType { file, folder, symlink, other };

using EntryVisitor = std::function<void(std::string_view name, EntryType type)>;

// A folder opened for listing, or the errno of the failed open.
struct OpenedFolder {
  UniqueFd fd;
  int error = 0;
};

// Opens the folder `name` of the folder open as `parentFd`, without following a symbolic link
// in its last component. `name` may be a path of several components, shorter than PATH_MAX.
OpenedFolder openFolderAt(int parentFd, const std::string& name);

// Opens the absolute or relative folder `path`, of any length, its last component not followed.
OpenedFolder openFolder(const std::string& path);

// Calls `visit` for each entry of the open folder, "." and ".." left out, from its first entry
// whatever was read before. Symbolic links are reported as links and never followed. Returns 0,
// or the errno of the failed read; entries seen before it have been visited.
int listOpenFolder(int folderFd, const EntryVisitor& visit);

// The same for the folder at `path`, which must not be a symbolic link: 0, or the errno of the
// failed open or read (ENOTDIR, ENOENT, EACCES, ELOOP for a link...).
int listDirectory(const std::string& path, const EntryVisitor& visit);

// Whether a failed open or listing says nothing about the folder, only that the process was short
// of descriptors or memory at that moment (EMFILE, ENFILE, ENOMEM, EINTR...): the folder is to be
// read again later, not taken for empty.
bool isPassingListingError(int error);

// lstat() of `path`, of any length: 0 or the errno.
int statEntry(const std::string& path, struct stat& info);

}  // namespace vantle::platform
