// The files opened through the app.
#include "app/answers/opened_files.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <set>

namespace vantle::app {

void OpenedFiles::add(const std::vector<std::string>& paths) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Last to first, so that the first of them ends up at the front.
  for (auto path = paths.rbegin(); path != paths.rend(); ++path) {
    auto listed = std::find(paths_.begin(), paths_.end(), *path);
    if (listed != paths_.end()) paths_.erase(listed);
    paths_.push_front(*path);
  }
  while (paths_.size() > capacity_) paths_.pop_back();
}

std::vector<std::string> OpenedFiles::paths() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return {paths_.begin(), paths_.end()};
}

std::vector<OpenedFile> OpenedFiles::existing(size_t limit) const {
  // Looked at outside the lock: a slow file system must not hold up the threads that open.
  std::vector<OpenedFile> files;
  for (std::string& path : paths()) {
    if (files.size() >= limit) break;
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) continue;
    files.push_back({std::move(path), S_ISDIR(status.st_mode)});
  }
  return files;
}

std::vector<link::VantleSearchResult> openedFirst(const std::vector<OpenedFile>& opened,
                                                  std::vector<link::VantleSearchResult> recents,
                                                  size_t limit) {
  std::vector<link::VantleSearchResult> listing;
  std::set<std::string> listed;
  auto add = [&](link::VantleSearchResult result) {
    if (listing.size() >= limit || !listed.insert(result.path).second) return;
    result.rank = static_cast<int64_t>(listing.size()) + 1;
    listing.push_back(std::move(result));
  };
  for (const OpenedFile& file : opened) add({file.path, file.isDir, 0, 0, std::nullopt});
  for (link::VantleSearchResult& result : recents) add(std::move(result));
  return listing;
}

}  // namespace vantle::app
