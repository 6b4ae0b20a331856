// A chain of folders whose deepest path is longer than PATH_MAX, made one level at a time relative
// to the level above (no call could take the whole path), with one file at the bottom.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <stdexcept>
#include <string>

#include "platform/unique_fd.hpp"

namespace vantle::testing {

struct DeepTree {
  std::string bottom;  // the deepest folder's path
  std::string file;    // the file in it
};

// Below the existing folder `root`: folders named `level` (long names make few levels), as many
// as make the bottom folder's path at least `length` bytes, and the file `fileName` in it.
inline DeepTree makeDeepTree(const std::string& root, const std::string& fileName,
                             size_t length = PATH_MAX + 200,
                             const std::string& level = std::string(200, 'd')) {
  DeepTree tree{root, ""};
  platform::UniqueFd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  while (folder && tree.bottom.size() < length) {
    if (::mkdirat(folder.get(), level.c_str(), 0700) != 0) folder.reset();
    if (folder) folder.reset(::openat(folder.get(), level.c_str(), O_RDONLY | O_DIRECTORY));
    tree.bottom += "/" + level;
  }
  platform::UniqueFd file(
      folder ? ::openat(folder.get(), fileName.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600) : -1);
  if (!file) throw std::runtime_error("cannot make the deep tree below " + root);
  tree.file = tree.bottom + "/" + fileName;
  return tree;
}

}  // namespace vantle::testing
