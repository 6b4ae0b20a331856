// Recursive inotify watching: the index from watch descriptors to folder paths, the walk that
// watches a tree, and the translation of inotify events into path events.
//
// `watched` (a WatchedFolders) says which descriptor watches which folder, both ways. When a
// folder turns up under a path that another watch holds, the other watch's folder was removed or
// replaced, and that watch is dropped.
//
// A moved folder's watches move with it inside the kernel; only their paths change. A rename in
// the watched trees comes as IN_MOVED_FROM in the old parent and IN_MOVED_TO in the new one, with
// the same cookie, next to each other in the queue. Each batch of events is first scanned for its
// IN_MOVED_TO cookies, so that a folder's IN_MOVED_FROM knows at once whether the folder stays in
// the trees (its records move to the new path, before any later event of the batch is
// translated) or leaves them (its watches are removed). A pair split between two reads is handled
// as a move out and a move in, which costs a walk but loses nothing.
//
// Two folders that swap places (renameat2 with RENAME_EXCHANGE) come as two such pairs in a row,
// the second the first reversed, each followed by the IN_MOVE_SELF of the folder it moved. Taken
// one by one, the first would push the other folder's watches out of its path as if a replaced
// folder's, and the second would carry the first folder's back; so the two are recognised before
// translation and the two exchange their paths at once. A swap split between two reads
// is seen as moves, which leaves those watches under wrong paths until the consumer walks the
// folders, as it is told to.
#include "platform/file_watch.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/directory_listing.hpp"
#include "platform/paths.hpp"
#include "platform/unique_fd.hpp"
#include "platform/watched_folders.hpp"

namespace vantle::platform {
namespace {

// IN_EXCL_UNLINK: a file that is unlinked while still open stops producing events, so a program
// writing to a deleted temporary file does not flood the queue with paths that no longer exist.
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
                                IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF |
                                IN_ONLYDIR | IN_EXCL_UNLINK;

constexpr std::size_t kLargestEvent = sizeof(inotify_event) + NAME_MAX + 1;
constexpr std::size_t kReadChunk = 64 * 1024;
// Bounds one readEvents while events keep coming; the rest stays queued for the next call.
constexpr std::size_t kMaxBatch = 8 * 1024 * 1024;

struct RawEvent {
  int wd;
  uint32_t mask;
  uint32_t cookie;
  std::string_view name;  // empty for an event on the watched folder itself
};

std::vector<RawEvent> parseEvents(const std::vector<char>& bytes) {
  std::vector<RawEvent> events;
  std::size_t offset = 0;
  while (bytes.size() - offset >= sizeof(inotify_event)) {
    inotify_event header;  // copied out: the buffer gives no alignment guarantee
    std::memcpy(&header, bytes.data() + offset, sizeof header);
    offset += sizeof header;
    if (header.len > bytes.size() - offset) break;
    const char* name = bytes.data() + offset;
    events.push_back(
        {header.wd, header.mask, header.cookie, std::string_view(name, strnlen(name, header.len))});
    offset += header.len;
  }
  return events;
}

std::string childPath(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (path != "/") path += '/';
  path += name;
  return path;
}

std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The entries strictly below `path` in a sorted container of paths.
template <typename Sorted>
auto descendantRange(Sorted& sorted, const std::string& path) {
  const std::string prefix = path == "/" ? "/" : path + "/";
  std::string beyond = prefix;
  beyond.back() = '/' + 1;
  return std::make_pair(sorted.upper_bound(prefix), sorted.lower_bound(beyond));
}

// Errors that mean a folder went away or was replaced by something else while it was being
// reached; the events of its parent tell the rest.
bool vanished(int error) { return error == ENOENT || error == ENOTDIR || error == ELOOP; }

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using DirStream = std::unique_ptr<DIR, DirCloser>;

// The names in an open folder that may be folders; symbolic links are left out. 0, or the errno
// of a failed readdir.
int listSubfolders(DIR* dir, std::vector<std::string>& names) {
  errno = 0;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) continue;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  return errno;
}

// The events of one read. A file's IN_MODIFY and IN_CLOSE_WRITE, and repeated IN_MODIFY, with no
// other event for that path between them, become one modified event.
class EventList {
 public:
  void add(const std::string& path, uint32_t flags) {
    if ((flags & kEventModified) != 0) {
      if (!lastIsModified_.insert(path).second) return;
    } else if (!lastIsModified_.empty()) {
      lastIsModified_.erase(path);
    }
    events_.push_back({path, flags});
  }
  std::vector<FileEvent> take() { return std::move(events_); }

 private:
  std::vector<FileEvent> events_;
  std::unordered_set<std::string> lastIsModified_;
};

}  // namespace

struct FileWatch::State {
  // What the walk of a folder and the folders below it achieved.
  struct TreeWalk {
    bool topWatched = false;
    std::vector<WatchFailure> failures;  // the top included when it could not be watched
  };

  // A folder that entered the watched trees during a batch of events.
  struct Arrival {
    std::string path;
    uint32_t how;         // kEventCreated or kEventRenamed
    bool alreadyWatched;  // moved within the trees: its watches came along
    bool replaced;        // took the place of a watched folder, whose contents are gone
  };

  // The moves of one batch, looked at before any of its events is translated, and what the
  // translation did with them.
  struct BatchMoves {
    std::unordered_map<uint32_t, const RawEvent*> arrivals;  // IN_MOVED_TO by cookie
    // Two folders that changed places (renameat2's RENAME_EXCHANGE) come as two moves in a row,
    // the second the first reversed: by the first move's cookie, the second's.
    std::unordered_map<uint32_t, uint32_t> swaps;
    std::unordered_set<int> movedSelf;         // the watches that reported IN_MOVE_SELF
    std::unordered_set<uint32_t> movedWithin;  // moves whose watches came along
    std::unordered_set<uint32_t> replacing;    // moves onto a watched folder's path
    std::unordered_set<uint32_t> swapped;      // second moves of swaps, done with the first
  };

  static BatchMoves scanMoves(const std::vector<RawEvent>& events) {
    BatchMoves moves;
    std::vector<const RawEvent*> inOrder;  // the halves of the moves, as they came
    for (const RawEvent& event : events) {
      if ((event.mask & IN_MOVE_SELF) != 0) moves.movedSelf.insert(event.wd);
      if ((event.mask & (IN_MOVED_FROM | IN_MOVED_TO)) == 0) continue;
      if ((event.mask & IN_MOVED_TO) != 0) moves.arrivals[event.cookie] = &event;
      inOrder.push_back(&event);
    }
    auto is = [](const RawEvent* event, uint32_t half, uint32_t cookie) {
      return (event->mask & half) != 0 && (event->mask & IN_ISDIR) != 0 && event->cookie == cookie;
    };
    auto samePlace = [](const RawEvent* a, const RawEvent* b) {
      return a->wd == b->wd && a->name == b->name;
    };
    for (std::size_t i = 0; i + 3 < inOrder.size(); ++i) {
      const RawEvent* from = inOrder[i];
      const RawEvent* to = inOrder[i + 1];
      const RawEvent* back = inOrder[i + 2];
      const RawEvent* backTo = inOrder[i + 3];
      if (is(from, IN_MOVED_FROM, from->cookie) && is(to, IN_MOVED_TO, from->cookie) &&
          is(back, IN_MOVED_FROM, back->cookie) && back->cookie != from->cookie &&
          is(backTo, IN_MOVED_TO, back->cookie) && samePlace(back, to) && samePlace(backTo, from)) {
        moves.swaps[from->cookie] = back->cookie;
      }
    }
    return moves;
  }

  UniqueFd inotify;
  std::mutex readMutex;  // one readEvents at a time

  // Guards everything below. It is held across inotify_add_watch and the recording of the new
  // descriptor, so the reader cannot meet an event of a watch whose path is not known yet.
  mutable std::mutex mutex;
  WatchedFolders watched;
  std::set<std::string> treeRoots;  // walked again after the kernel dropped events
  Filter filter;
  std::size_t mostWatches = 0;  // 0: only the system's limit

  // The following members expect `mutex` held.

  // Records the outcome of an inotify_add_watch for `path`: 0, or the errno. A folder beyond
  // `mostWatches` is let go again as the kernel refuses one beyond its own limit; a folder
  // watched already is not counted twice.
  int admit(int wd, const std::string& path) {
    if (wd < 0) return errno;
    if (mostWatches != 0 && !watched.holds(wd) && watched.size() >= mostWatches) {
      inotify_rm_watch(inotify.get(), wd);
      return ENOSPC;
    }
    remember(wd, path);
    return 0;
  }

  void remember(int wd, const std::string& path) {
    // Another folder had this path: it was removed or replaced since, so its watch goes.
    if (const auto displaced = watched.remember(wd, path))
      inotify_rm_watch(inotify.get(), *displaced);
  }

  void forget(int wd) {
    const auto path = watched.pathOf(wd);
    if (!path) return;
    treeRoots.erase(*path);
    watched.forget(wd);
  }

  void dropSubtree(const std::string& path) {
    for (int wd : watched.dropSubtree(path)) inotify_rm_watch(inotify.get(), wd);
    auto [firstRoot, lastRoot] = descendantRange(treeRoots, path);
    treeRoots.erase(firstRoot, lastRoot);
    treeRoots.erase(path);
  }

  std::vector<std::string> extractRoots(const std::string& path) {
    auto [first, last] = descendantRange(treeRoots, path);
    std::vector<std::string> roots(first, last);
    treeRoots.erase(first, last);
    if (treeRoots.erase(path) != 0) roots.push_back(path);
    return roots;
  }

  void insertRoots(std::vector<std::string>& roots, const std::string& from,
                   const std::string& to) {
    for (std::string& root : roots) treeRoots.insert(root.replace(0, from.size(), to));
  }

  // Gives `from` and everything below it the path `to`. Returns whether the move replaced a
  // watched folder at `to`; the watches it displaced go.
  bool moveSubtree(const std::string& from, const std::string& to) {
    std::vector<std::string> roots = extractRoots(from);
    const WatchedFolders::Moved moved = watched.move(from, to);
    for (int wd : moved.displaced) inotify_rm_watch(inotify.get(), wd);
    insertRoots(roots, from, to);
    return moved.targetDisplaced;
  }

  // Two folders that changed places, each with what is below it.
  void swapSubtrees(const std::string& a, const std::string& b) {
    std::vector<std::string> rootsA = extractRoots(a);
    std::vector<std::string> rootsB = extractRoots(b);
    watched.swap(a, b);
    insertRoots(rootsA, a, b);
    insertRoots(rootsB, b, a);
  }

  // A root is a watched folder whose parent is not watched: nobody else reports its own changes.
  bool isRoot(const std::string& path) const {
    const std::size_t slash = path.rfind('/');
    return path == "/" || !watched.find(slash == 0 ? "/" : path.substr(0, slash));
  }

  // Events without a name concern the watched folder itself.
  void translateSelf(int wd, const std::string& folder, uint32_t mask, EventList& out) {
    if ((mask & IN_IGNORED) != 0) {
      forget(wd);
    } else if ((mask & IN_UNMOUNT) != 0) {
      out.add(folder, kEventMustScan | kEventIsDir);  // the folder below the mount shows again
    } else if (!isRoot(folder)) {
      // The parent's watch reports this folder's removal, moves and metadata.
    } else if ((mask & IN_DELETE_SELF) != 0) {
      out.add(folder, kEventRemoved | kEventIsDir);  // IN_IGNORED follows
    } else if ((mask & IN_MOVE_SELF) != 0) {
      // The watches went along to a place nobody knows the path of.
      out.add(folder, kEventRemoved | kEventIsDir);
      dropSubtree(folder);
    } else if ((mask & IN_ATTRIB) != 0) {
      out.add(folder, kEventInodeMetadata | kEventIsDir);
    }
  }

  // A folder moved from `from` to `to` within the trees, by the move with this cookie.
  void followMove(const std::string& from, const std::string& to, uint32_t cookie,
                  BatchMoves& moves) {
    const auto held = watched.find(to);
    const auto swap = moves.swaps.find(cookie);
    // A swap, not a move onto a folder that was then moved back: the folder at `to` moved too,
    // where a replaced one would only have been deleted.
    if (swap != moves.swaps.end() && held && moves.movedSelf.count(*held) && !isWithin(from, to) &&
        !isWithin(to, from)) {
      swapSubtrees(from, to);
      for (uint32_t half : {cookie, swap->second}) {
        moves.movedWithin.insert(half);
        moves.replacing.insert(half);
      }
      moves.swapped.insert(swap->second);
      return;
    }
    if (moveSubtree(from, to)) moves.replacing.insert(cookie);
    moves.movedWithin.insert(cookie);
  }

  // Translates one event; returns the folder it brought into the trees, if any.
  std::optional<Arrival> translate(const RawEvent& event, BatchMoves& moves, EventList& out) {
    std::lock_guard lock(mutex);
    const auto watchedFolder = watched.pathOf(event.wd);
    if (!watchedFolder) return std::nullopt;  // the last events of a dropped watch
    const std::string& folder = *watchedFolder;
    if (event.name.empty()) {
      translateSelf(event.wd, folder, event.mask, out);
      return std::nullopt;
    }
    const bool isDir = (event.mask & IN_ISDIR) != 0;
    const uint32_t kind = isDir ? kEventIsDir : kEventIsFile;
    const std::string path = childPath(folder, event.name);
    if ((event.mask & IN_CREATE) != 0) {
      out.add(path, kEventCreated | kind);
      if (isDir) return Arrival{path, kEventCreated, false, false};
    }
    if ((event.mask & IN_DELETE) != 0) out.add(path, kEventRemoved | kind);
    if ((event.mask & IN_MOVED_FROM) != 0) {
      out.add(path, kEventRenamed | kind);
      if (isDir && moves.swapped.count(event.cookie) == 0) {
        const auto arrival = moves.arrivals.find(event.cookie);
        const auto destination =
            arrival == moves.arrivals.end() ? std::nullopt : watched.pathOf(arrival->second->wd);
        if (!destination) {
          dropSubtree(path);  // moved out of the trees
        } else if (watched.find(path)) {
          followMove(path, childPath(*destination, arrival->second->name), event.cookie, moves);
        }
        // An unwatched folder moved within the trees is walked when it arrives, as a new one.
      }
    }
    if ((event.mask & IN_MOVED_TO) != 0) {
      out.add(path, kEventRenamed | kind);
      if (isDir) {
        return Arrival{path, kEventRenamed, moves.movedWithin.count(event.cookie) != 0,
                       moves.replacing.count(event.cookie) != 0};
      }
    }
    if ((event.mask & (IN_MODIFY | IN_CLOSE_WRITE)) != 0) out.add(path, kEventModified | kind);
    if ((event.mask & IN_ATTRIB) != 0) out.add(path, kEventInodeMetadata | kind);
    return std::nullopt;
  }

  // The following members take `mutex` themselves.

  Filter currentFilter() const {
    std::lock_guard lock(mutex);
    return filter;
  }

  // The watch is added through the descriptor the walk opened without following links rather
  // than through the path: the folder watched is the folder listed, even if a component of the
  // path is swapped for a symbolic link meanwhile. Without /proc, the path it is, with at least
  // its last component not followed.
  int watchOpenFolder(int folderFd, const std::string& path) {
    const std::string viaDescriptor = "/proc/self/fd/" + std::to_string(folderFd);
    std::lock_guard lock(mutex);
    int wd = inotify_add_watch(inotify.get(), viaDescriptor.c_str(), kWatchMask);
    if (wd < 0 && errno == ENOENT) {
      wd = inotify_add_watch(inotify.get(), path.c_str(), kWatchMask | IN_DONT_FOLLOW);
    }
    return admit(wd, path);
  }

  // Depth first, each folder watched before it is listed: a subfolder made after the watch took
  // hold comes as an event, one made before is found by the listing. Folders that vanish below
  // the top while the walk goes on are not failures.
  TreeWalk walk(const std::string& top) {
    TreeWalk result;
    const Filter skip = currentFilter();
    if (skip && skip(top)) return result;
    struct Level {
      DirStream dir;
      std::string path;
      std::vector<std::string> subfolders;
      std::size_t next = 0;
    };
    std::vector<Level> stack;
    auto enter = [&](int parentFd, const std::string& path, const char* name) {
      const bool isTop = stack.empty();
      auto fail = [&](int error) {
        if (isTop || !vanished(error)) result.failures.push_back({path, error});
      };
      const int fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) return fail(errno);
      DirStream dir(fdopendir(fd));
      if (!dir) {
        fail(errno);
        close(fd);
        return;
      }
      if (const int error = watchOpenFolder(dirfd(dir.get()), path); error != 0) return fail(error);
      if (isTop) result.topWatched = true;
      Level level{std::move(dir), path, {}, 0};
      if (const int error = listSubfolders(level.dir.get(), level.subfolders); error != 0) {
        result.failures.push_back({path, error});  // watched, but what is below is unknown
      }
      stack.push_back(std::move(level));
    };
    enter(AT_FDCWD, top, top.c_str());
    while (!stack.empty()) {
      Level& level = stack.back();
      if (level.next == level.subfolders.size()) {
        stack.pop_back();
        continue;
      }
      // Copies: entering the folder grows the stack, which may move `level`.
      const std::string name = level.subfolders[level.next++];
      const std::string path = childPath(level.path, name);
      if (skip && skip(path)) continue;
      enter(dirfd(level.dir.get()), path, name.c_str());
    }
    return result;
  }

  // Watches a folder that entered the trees and tells the consumer to walk it.
  void adopt(const Arrival& arrival, EventList& out) {
    if (arrival.alreadyWatched) {
      const Filter skip = currentFilter();
      if (skip && skip(arrival.path)) {
        std::lock_guard lock(mutex);
        dropSubtree(arrival.path);
      } else if (arrival.replaced) {
        // What the consumer knew under this path belonged to the folder that was there before.
        out.add(arrival.path, arrival.how | kEventIsDir | kEventMustScan);
      }
      return;
    }
    const TreeWalk walked = walk(arrival.path);
    if (walked.topWatched) out.add(arrival.path, arrival.how | kEventIsDir | kEventMustScan);
    for (const WatchFailure& failure : walked.failures) {
      if (failure.path == arrival.path && vanished(failure.error)) continue;
      out.add(failure.path, kEventUserDropped | kEventMustScan | kEventIsDir);
    }
  }

  // The kernel dropped events: every root is to be walked again, and the trees are walked here
  // too so that folders whose creation went unreported get watched.
  void overflow(EventList& out) {
    std::vector<std::string> trees;
    {
      std::lock_guard lock(mutex);
      watched.forEach([&](const std::string& path, int) {
        if (isRoot(path)) out.add(path, kEventKernelDropped | kEventMustScan | kEventIsDir);
      });
      trees.assign(treeRoots.begin(), treeRoots.end());
    }
    for (const std::string& tree : trees) {
      for (const WatchFailure& failure : walk(tree).failures) {
        if (vanished(failure.error)) continue;  // its root's must-scan covers it
        out.add(failure.path, kEventUserDropped | kEventMustScan | kEventIsDir);
      }
    }
  }

  std::vector<char> readPending() {
    std::vector<char> bytes;
    char chunk[kReadChunk];
    while (bytes.size() < kMaxBatch) {
      const ssize_t count = ::read(inotify.get(), chunk, sizeof chunk);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) break;  // EAGAIN: nothing more
      bytes.insert(bytes.end(), chunk, chunk + count);
      // A read that left room for another event emptied the queue.
      if (static_cast<std::size_t>(count) <= kReadChunk - kLargestEvent) break;
    }
    return bytes;
  }
};

FileWatch::FileWatch(std::unique_ptr<State> state) : state_(std::move(state)) {}
FileWatch::FileWatch(FileWatch&&) noexcept = default;
FileWatch& FileWatch::operator=(FileWatch&&) noexcept = default;
FileWatch::~FileWatch() = default;

std::variant<FileWatch, int> FileWatch::create() {
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return errno;
  auto state = std::make_unique<State>();
  state->inotify.reset(fd);
  return FileWatch(std::move(state));
}

int FileWatch::fd() const { return state_->inotify.get(); }

void FileWatch::setFilter(Filter filter) {
  std::lock_guard lock(state_->mutex);
  state_->filter = std::move(filter);
}

int FileWatch::watchDirectory(const std::string& path) {
  const std::string folder = withoutTrailingSlashes(path);
  if (folder.empty() || folder.front() != '/') return EINVAL;
  if (folder.size() >= PATH_MAX) {
    // Too long for inotify_add_watch to take: watched through a descriptor opened a part at a
    // time.
    OpenedFolder opened = openFolder(folder);
    return opened.fd ? state_->watchOpenFolder(opened.fd.get(), folder) : opened.error;
  }
  std::lock_guard lock(state_->mutex);
  return state_->admit(
      inotify_add_watch(state_->inotify.get(), folder.c_str(), kWatchMask | IN_DONT_FOLLOW),
      folder);
}

void FileWatch::setMostWatches(std::size_t most) {
  std::lock_guard lock(state_->mutex);
  state_->mostWatches = most;
}

void FileWatch::unwatchDirectory(const std::string& path) {
  std::lock_guard lock(state_->mutex);
  const auto wd = state_->watched.find(withoutTrailingSlashes(path));
  if (!wd) return;
  inotify_rm_watch(state_->inotify.get(), *wd);
  state_->forget(*wd);
}

std::vector<WatchFailure> FileWatch::watchTree(const std::string& root) {
  const std::string top = withoutTrailingSlashes(root);
  if (top.empty() || top.front() != '/') return {{root, EINVAL}};
  State::TreeWalk walked = state_->walk(top);
  if (walked.topWatched) {
    std::lock_guard lock(state_->mutex);
    state_->treeRoots.insert(top);
  }
  return std::move(walked.failures);
}

void FileWatch::unwatchTree(const std::string& root) {
  std::lock_guard lock(state_->mutex);
  state_->dropSubtree(withoutTrailingSlashes(root));
}

std::vector<FileEvent> FileWatch::readEvents() {
  std::lock_guard reading(state_->readMutex);
  const std::vector<char> bytes = state_->readPending();
  const std::vector<RawEvent> events = parseEvents(bytes);
  State::BatchMoves moves = State::scanMoves(events);
  EventList out;
  for (const RawEvent& event : events) {
    if ((event.mask & IN_Q_OVERFLOW) != 0) {
      state_->overflow(out);
    } else if (auto arrival = state_->translate(event, moves, out)) {
      state_->adopt(*arrival, out);
    }
  }
  return out.take();
}

std::size_t FileWatch::watchCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->watched.size();
}

}  // namespace vantle::platform
