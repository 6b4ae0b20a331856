// Watches folder trees with inotify and reports what changed below them as path events, for the
// parts that keep a live index or a history of the user's folders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/event_flags.hpp"

namespace vantle::platform {

struct FileEvent {
  std::string path;  // absolute
  uint32_t flags = 0;
  bool operator==(const FileEvent&) const = default;
};

// A folder that could not be watched and the errno of the attempt.
struct WatchFailure {
  std::string path;
  int error = 0;
  bool operator==(const WatchFailure&) const = default;
};

// One inotify instance and the folders it watches.
//
// Paths are absolute and carry no trailing "/"; an event's path is its folder's path, "/" and the
// name the kernel reports. Symbolic links are never followed, not even a root's.
//
// Threads: watchDirectory, unwatchDirectory, watchTree, unwatchTree, setMostWatches and
// watchCount may be called from any thread at any time, also while another thread is in readEvents;
// readEvents runs on one thread at a time.
class FileWatch {
 public:
  // Says whether a folder is to be left unwatched (true = skip). Called without the watch's lock
  // held, from whichever thread is walking, so it must be thread-safe and must not call back into
  // the FileWatch.
  using Filter = std::function<bool(const std::string& dirPath)>;

  // A new inotify instance, or the errno of inotify_init1 (EMFILE when the per-user instance
  // limit is reached).
  static std::variant<FileWatch, int> create();

  FileWatch(FileWatch&&) noexcept;
  FileWatch& operator=(FileWatch&&) noexcept;
  ~FileWatch();

  // Becomes readable when events are pending: for poll() or epoll beside other descriptors.
  int fd() const;

  // Applies to the folders walked from now on: watchTree's, and those the watch finds created
  // or moved into its trees. watchDirectory does not consult it.
  void setFilter(Filter filter);

  // Watches `path` itself, not the folders below it: for a walker that visits every folder
  // anyway. 0, or the errno of inotify_add_watch (ENOENT, EACCES, ENOTDIR also for a symbolic
  // link, ENOSPC when the per-user watch limit is reached). Watching a folder again is harmless.
  int watchDirectory(const std::string& path);

  // Stops watching `path` itself; the folders below it that are watched stay so.
  void unwatchDirectory(const std::string& path);

  // Watches at most `most` folders from now on (0: as many as the system allows): watching one
  // more fails with ENOSPC, as at the system's limit. For leaving watches to other programs, and
  // for seeing what happens at the limit without changing it.
  void setMostWatches(std::size_t most);

  // Watches `root` and every folder below it that the filter does not skip (nor the folders
  // below a skipped one). Returns the folders that could not be watched; a folder that vanished
  // while the walk went on is not a failure, the events of its parent tell what became of it.
  // After an overflow of the kernel's queue the watch walks these roots again, so that folders
  // whose creation the kernel dropped get watched too.
  std::vector<WatchFailure> watchTree(const std::string& root);

  // Stops watching `root` and every folder below it.
  void unwatchTree(const std::string& root);

  // Everything pending, without blocking; empty when nothing is. A folder created or moved into
  // a watched tree is watched with its subtree before this returns, and its events are followed
  // by {folder, created or renamed | is-dir | must-scan}: what was put into it before the watch
  // took hold is for the consumer to find by walking it. A folder moved within the trees keeps
  // its watches and comes with no must-scan, unless it took the place of a watched folder (a
  // rename onto an empty folder, or two folders swapped): then what is below its path is no
  // longer what was there, and {folder, renamed | is-dir | must-scan} follows. Its subfolders that
  // could not be watched come as {folder, user-dropped | must-scan | is-dir}. When the kernel's
  // queue overflowed, each watched root (a watched folder whose parent is not watched) comes as
  // {root, kernel-dropped | must-scan | is-dir}.
  std::vector<FileEvent> readEvents();

  // How many folders are watched.
  std::size_t watchCount() const;

 private:
  struct State;
  explicit FileWatch(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace vantle::platform
