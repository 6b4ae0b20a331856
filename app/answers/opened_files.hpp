// The files opened through the app, newest first. What a user opened from Vantle is what they are
// most likely to want again, so `recents` lists these before anything else. The list lives in
// memory only and is not written to the desktop's list of recently used files: it is the app's
// own memory of what it opened, and ends with the app.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "link/records.hpp"

namespace vantle::app {

struct OpenedFile {
  std::string path;
  bool isDir = false;
};

// Safe to use from several threads at once: the answers run on a pool of workers.
class OpenedFiles {
 public:
  static constexpr size_t kDefaultCapacity = 100;

  OpenedFiles() = default;
  explicit OpenedFiles(size_t capacity) : capacity_(capacity) {}

  // Notes absolute paths opened together, at one moment: they go to the front in the order given,
  // the first of them newest. A path already listed moves to the front rather than being listed
  // twice, and the oldest fall off once there are more than the capacity.
  void add(const std::vector<std::string>& paths);

  // Every listed path, newest first.
  std::vector<std::string> paths() const;

  // The first `limit` listed paths that still exist, newest first, each with whether it is a
  // folder now.
  std::vector<OpenedFile> existing(size_t limit) const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> paths_;  // newest first
  size_t capacity_ = kDefaultCapacity;
};

// A recents listing (newest first) with the `opened` files put before it: each path once, at most
// `limit` in all, ranked again from 1.
std::vector<link::VantleSearchResult> openedFirst(const std::vector<OpenedFile>& opened,
                                                  std::vector<link::VantleSearchResult> recents,
                                                  size_t limit);

}  // namespace vantle::app
