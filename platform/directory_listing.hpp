// Reading a folder's entries the cheap way: straight from getdents64, with the entry types the
// file system reports, so that walking a large tree costs one system call per few hundred names
// and no stat per file.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vantle::platform {

enum class EntryType { file, folder, symlink, other };

// Calls `visit` for each entry of the folder at `path`, "." and ".." left out. Symbolic links are
// reported as links and never followed; `path` itself must not be one. Returns 0, or the errno of
// the failed open or read (ENOTDIR, ENOENT, EACCES, ELOOP for a link...). Entries seen before a
// failed read have been visited.
int listDirectory(const std::string& path,
                  const std::function<void(std::string_view name, EntryType type)>& visit);

}  // namespace vantle::platform
