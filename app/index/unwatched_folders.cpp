// The folders of a scope that could not be watched.
#include "app/index/unwatched_folders.hpp"

#include <utility>

namespace vantle::app {

// Holds unwatched folders as a sorted set of paths plus a bare number for those that no longer
// fit, both under one mutex. A walk's failures enter through add, and merge moves them into the
// scope's object by calling add again, so the limit holds there too.
UnwatchedFolders::UnwatchedFolders(UnwatchedFolders&& other) noexcept {
  std::lock_guard lock(other.mutex_);
  listed_ = std::move(other.listed_);
  unlisted_ = std::exchange(other.unlisted_, 0);
}

UnwatchedFolders& UnwatchedFolders::operator=(UnwatchedFolders&& other) noexcept {
  if (this == &other) return *this;
  std::scoped_lock lock(mutex_, other.mutex_);
  listed_ = std::move(other.listed_);
  // A moved-from set has no promised content, so it is emptied to agree with the zeroed number.
  other.listed_.clear();
  unlisted_ = std::exchange(other.unlisted_, 0);
  return *this;
}

void UnwatchedFolders::add(const std::string& folder) {
  std::lock_guard lock(mutex_);
  if (!listed_.insert(folder).second) return;
  // With 1000 paths held, one more pushes out the last in order, perhaps the new one, and count
  // gives 1001.
  if (listed_.size() > kMostListed) {
    listed_.erase(std::prev(listed_.end()));
    ++unlisted_;
  }
}

void UnwatchedFolders::merge(UnwatchedFolders&& walked) {
  std::set<std::string> folders;
  std::size_t unlisted = 0;
  {
    std::lock_guard lock(walked.mutex_);
    folders.swap(walked.listed_);
    unlisted = std::exchange(walked.unlisted_, 0);
  }
  for (const std::string& folder : folders) add(folder);
  std::lock_guard lock(mutex_);
  unlisted_ += unlisted;
}

void UnwatchedFolders::removeBelow(const std::string& path) {
  std::lock_guard lock(mutex_);
  listed_.erase(path);
  const std::string prefix = path == "/" ? "/" : path + "/";
  std::string beyond = prefix;
  // The character after '/' is '0', so for /a the range runs from /a/ up to /a0: it takes /a/b but
  // leaves /a-b and /ab.
  beyond.back() = '/' + 1;
  listed_.erase(listed_.lower_bound(prefix), listed_.lower_bound(beyond));
}

std::size_t UnwatchedFolders::count() const {
  std::lock_guard lock(mutex_);
  return listed_.size() + unlisted_;
}

std::vector<std::string> UnwatchedFolders::listed() const {
  std::lock_guard lock(mutex_);
  return {listed_.begin(), listed_.end()};
}

}  // namespace vantle::app
