// The folders of a scope that live updates do not follow because they could not be watched (the
// system's watch limit reached, most often), as its walks found them.
#pragma once

#include <cstddef>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace vantle::app {

// A walk's failures, or a scope's. Every folder is counted; only the first `kMostListed` paths
// in path order are kept, so that a scope of a million folders past the limit costs no more than
// a thousand paths. Not thread-safe, but for `add`: a walk's threads add at once.
class UnwatchedFolders {
 public:
  static constexpr std::size_t kMostListed = 1000;

  UnwatchedFolders() = default;
  UnwatchedFolders(UnwatchedFolders&& other) noexcept;
  UnwatchedFolders& operator=(UnwatchedFolders&& other) noexcept;

  void add(const std::string& folder);
  // Takes in the failures of a walk of a folder inside the scope.
  void merge(UnwatchedFolders&& walked);
  // Forgets `path` and the folders below it: they left the index. Those counted but not listed
  // cannot be told apart and stay counted until the next walk of the scope.
  void removeBelow(const std::string& path);

  std::size_t count() const;
  std::vector<std::string> listed() const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string> listed_;
  std::size_t unlisted_ = 0;
};

}  // namespace vantle::app
