// Sizes, times and tags written into the benchmark's tree, and the recent files' times set again.
#include "bench/tree_facts.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>

namespace vantle::bench {
namespace {

timespec atSecond(int64_t seconds) { return timespec{static_cast<time_t>(seconds), 0}; }

}  // namespace

// Stops at the first step that fails and leaves the earlier ones applied. Only `modified` sets the
// time here; `recentAge` takes effect through refreshRecentFiles.
int applyFacts(int folderFd, const std::string& folderPath, const std::string& name,
               const FileFacts& facts) {
  // The generator has just made the file empty, so size 0 needs no open.
  if (facts.size > 0) {
    int fd = ::openat(folderFd, name.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return errno;
    // errno is saved at once because close may overwrite it.
    int failed = ::ftruncate(fd, static_cast<off_t>(facts.size)) != 0 ? errno : 0;
    ::close(fd);
    if (failed != 0) return failed;
  }
  if (!facts.tags.empty()) {
    // lsetxattr takes a path, not a folder descriptor and a name.
    std::string path = folderPath + "/" + name;
    if (::lsetxattr(path.c_str(), "user.xdg.tags", facts.tags.data(), facts.tags.size(), 0) != 0 &&
        errno != ENOTSUP) {
      return errno;
    }
  }
  // Last, since writing the size would set the time again.
  timespec times[2] = {atSecond(facts.modified), atSecond(facts.modified)};
  if (::utimensat(folderFd, name.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  return 0;
}

bool writeRecentList(const std::string& listPath, const std::vector<RecentFile>& files) {
  FILE* out = std::fopen(listPath.c_str(), "w");
  if (!out) return false;
  for (const RecentFile& file : files) {
    std::fprintf(out, "%lld %s\n", static_cast<long long>(file.age), file.path.c_str());
  }
  // fclose writes out what is still buffered, so a full disk may show only here.
  return std::fclose(out) == 0;
}

std::string refreshRecentFiles(const std::string& listPath, const std::string& tree) {
  std::ifstream in(listPath);
  if (!in) return listPath + ": " + std::strerror(errno);
  // Read once, so that all ages count back from the same moment.
  int64_t now = static_cast<int64_t>(std::time(nullptr));
  long long age = 0;
  std::string path;
  // get() takes the one separating space and getline the rest, so paths may contain spaces: "90
  // Music/a b.mp3" gives age 90 and "Music/a b.mp3".
  while (in >> age && in.get() == ' ' && std::getline(in, path)) {
    std::string whole = tree + "/" + path;
    timespec times[2] = {atSecond(now - age), atSecond(now - age)};
    if (::utimensat(AT_FDCWD, whole.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
      return whole + ": " + std::strerror(errno);
    }
  }
  return {};
}

}  // namespace vantle::bench
