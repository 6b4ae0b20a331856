// What the live index recorded: the files that were created, changed or removed while the app
// ran, newest last, and the paths that the changes pane hides.
//
// The log keeps the most recent entries only (a bound, so a build that rewrites thousands of files
// cannot grow it without end). Thread-safe.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace vantle::app {

struct Change {
  enum class Kind { created, modified, removed };
  double time = 0;  // seconds since 1970
  std::string path;
  Kind kind = Kind::modified;
  bool isDir = false;
};

const char* changeKindName(Change::Kind kind);

class ChangeLog {
 public:
  explicit ChangeLog(size_t capacity = 20000) : capacity_(capacity) {}

  void record(Change change);
  // The changes recorded at `since` or later, oldest first, at most `limit` of them (the newest).
  std::vector<Change> since(double since, size_t limit) const;
  // The most recently changed paths that still exist, newest first, each path once.
  std::vector<Change> recent(size_t limit) const;

  // Hiding from the changes pane: a hidden folder hides everything inside it.
  void hide(const std::string& path);
  // Takes away whatever hides `path`: the path itself and any hidden folder above it. Returns
  // how many hidden entries went.
  size_t unhide(const std::string& path);
  std::vector<std::string> hidden() const;
  bool isHidden(const std::string& path) const;

 private:
  bool isHiddenLocked(const std::string& path) const;

  size_t capacity_;
  mutable std::mutex mutex_;
  std::deque<Change> changes_;
  std::set<std::string> hidden_;
};

}  // namespace vantle::app
