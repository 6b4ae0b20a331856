// What the live index recorded, and what the changes pane hides.
#include "app/index/change_log.hpp"

#include <sys/stat.h>

#include <unordered_set>

namespace vantle::app {
namespace {

// Keeps a bounded queue of changes and a set of hidden paths, both guarded by one mutex. New
// changes go in at the back and the oldest fall off the front, so the readers scan from the back
// to meet the newest first. Hiding does not touch the queue: callers ask `isHidden` for each path.
bool isInside(const std::string& path, const std::string& folder) {
  // "/" already ends in the slash that the test below looks for after the folder's text.
  if (folder == "/") return !path.empty() && path.front() == '/';
  // The slash test keeps "/a/bc" out of "/a/b".
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

}  // namespace

const char* changeKindName(Change::Kind kind) {
  switch (kind) {
    case Change::Kind::created:
      return "created";
    case Change::Kind::modified:
      return "modified";
    case Change::Kind::removed:
      return "removed";
  }
  return "modified";
}

void ChangeLog::record(Change change) {
  std::lock_guard lock(mutex_);
  changes_.push_back(std::move(change));
  while (changes_.size() > capacity_) changes_.pop_front();
}

std::vector<Change> ChangeLog::since(double since, size_t limit) const {
  std::lock_guard lock(mutex_);
  std::vector<Change> found;
  for (auto it = changes_.rbegin(); it != changes_.rend() && found.size() < limit; ++it) {
    // Stopping at the first older entry relies on changes being recorded in time order.
    if (it->time < since) break;
    found.push_back(*it);
  }
  return {found.rbegin(), found.rend()};
}

std::vector<Change> ChangeLog::recent(size_t limit) const {
  std::vector<Change> newestFirst;
  {
    std::lock_guard lock(mutex_);
    // A copy, so that the lstat calls below do not hold up `record`.
    newestFirst.assign(changes_.rbegin(), changes_.rend());
  }
  std::vector<Change> found;
  std::unordered_set<std::string> seen;
  for (Change& change : newestFirst) {
    if (found.size() >= limit) break;
    // Marked as seen before the checks below, so a path's newest entry decides: if that is a
    // removal, older entries do not bring it back.
    if (!seen.insert(change.path).second) continue;
    struct stat info {};
    if (change.kind == Change::Kind::removed || ::lstat(change.path.c_str(), &info) != 0) continue;
    change.isDir = S_ISDIR(info.st_mode);
    found.push_back(std::move(change));
  }
  return found;
}

void ChangeLog::hide(const std::string& path) {
  std::lock_guard lock(mutex_);
  hidden_.insert(path);
}

size_t ChangeLog::unhide(const std::string& path) {
  std::lock_guard lock(mutex_);
  size_t removed = 0;
  for (auto it = hidden_.begin(); it != hidden_.end();) {
    if (*it == path || isInside(path, *it)) {
      it = hidden_.erase(it);
      ++removed;
    } else {
      ++it;
    }
  }
  return removed;
}

std::vector<std::string> ChangeLog::hidden() const {
  std::lock_guard lock(mutex_);
  return {hidden_.begin(), hidden_.end()};
}

bool ChangeLog::isHidden(const std::string& path) const {
  std::lock_guard lock(mutex_);
  return isHiddenLocked(path);
}

bool ChangeLog::isHiddenLocked(const std::string& path) const {
  for (const std::string& folder : hidden_) {
    if (path == folder || isInside(path, folder)) return true;
  }
  return false;
}

}  // namespace vantle::app
