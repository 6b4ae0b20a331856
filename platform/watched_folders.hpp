// The table of watched folders: which inotify watch descriptor watches which folder path, and
// back.
//
// A machine's home holds tens of thousands of folders, each watched, so the table keeps the paths
// as a tree of their components rather than whole: a folder costs one node of 24 bytes, its name
// and two slots of 4 bytes in flat hash tables (about 60 bytes, where a map of whole paths takes
// over 200), and a path is put together from the names up to the root when it is asked for. A path
// may be held without its parent folder being watched (a folder that could not be watched, or whose
// watch went, between two that are); the parent's node is then kept for its name alone.
//
// A path and a descriptor each appear at most once: recording a descriptor under a new path
// drops its old record, and recording it under a path that another descriptor holds drops that
// other one, which the caller is told of so that it can let the kernel's watch go too. Moving a
// folder moves what is below it at the cost of the names that meet at the destination only.
//
// Paths are absolute, without a trailing "/" (only the root "/" ends in one). Not thread-safe:
// the owner locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle::platform {

class WatchedFolders {
 public:
  WatchedFolders();
  // The sets work their hashes out through `this`: the table stays where it was made.
  WatchedFolders(const WatchedFolders&) = delete;
  WatchedFolders& operator=(const WatchedFolders&) = delete;

  // The descriptor that watches `path`, or nothing.
  std::optional<int> find(std::string_view path) const;
  // The path that `wd` watches, or nothing.
  std::optional<std::string> pathOf(int wd) const;
  bool holds(int wd) const;
  // How many folders are watched.
  std::size_t size() const { return watchCount_; }

  // Records that `wd` watches `path`. Returns the descriptor that held `path` before (its record
  // is gone now), or nothing.
  std::optional<int> remember(int wd, std::string_view path);
  // Drops the record of `wd`; the folders below its path keep theirs.
  void forget(int wd);
  // Drops `path` and every path below it; returns their descriptors.
  std::vector<int> dropSubtree(std::string_view path);

  // What a move of a folder's records did at its destination.
  struct Moved {
    std::vector<int> displaced;    // records that held the new paths, dropped
    bool targetDisplaced = false;  // one of them held `to` itself
  };
  // Gives `from` and every path below it `to` in place of `from`. `to` must not lie below `from`.
  // Nothing happens when nothing is held at or below `from`.
  Moved move(std::string_view from, std::string_view to);
  // Exchanges the records at and below `a` with those at and below `b`, as two folders that
  // swapped places do. Neither may lie below the other, and both must be held.
  void swap(std::string_view a, std::string_view b);

  // Every watched folder with its descriptor, parents before the folders below them.
  void forEach(const std::function<void(const std::string& path, int wd)>& visit) const;

 private:
  static constexpr uint32_t kNone = 0xFFFFFFFF;
  static constexpr int kUnwatched = -1;

  // Names live side by side in one string, so that a folder costs no allocation of its own.
  struct Node {
    uint32_t parent = kNone;
    uint32_t firstChild = kNone;
    uint32_t nextSibling = kNone;
    int wd = kUnwatched;
    uint32_t nameOffset = 0;
    uint32_t nameLength = 0;
  };

  // A set of node numbers in one flat array (4 bytes a slot, at most half of them used), found
  // by a hash of what the node holds, which `hashOf` works out again when the array grows.
  class NodeSet {
   public:
    explicit NodeSet(std::function<std::size_t(uint32_t)> hashOf) : hashOf_(std::move(hashOf)) {}
    template <typename Matches>
    uint32_t find(std::size_t hash, const Matches& matches) const;
    // `node` must not be in the set.
    void insert(uint32_t node);
    // `node` must be in the set, its hash unchanged since it went in.
    void erase(uint32_t node);

   private:
    void resize(std::size_t slots);
    void place(uint32_t node);
    std::function<std::size_t(uint32_t)> hashOf_;
    std::vector<uint32_t> slots_;
    std::size_t count_ = 0;
    std::size_t used_ = 0;  // count_ and the slots of erased nodes
  };

  std::string_view nameOf(uint32_t node) const {
    return std::string_view(names_).substr(nodes_[node].nameOffset, nodes_[node].nameLength);
  }
  std::size_t childHash(uint32_t node) const;
  uint32_t nodeOfWatch(int wd) const;
  uint32_t findNode(std::string_view path) const;
  uint32_t child(uint32_t parent, std::string_view name) const;
  // The node of `path`, made with the nodes above it where they are missing.
  uint32_t makeNode(std::string_view path);
  uint32_t addChild(uint32_t parent, std::string_view name);
  // Unlinks `node` from its parent and takes it out of the children's set.
  void detach(uint32_t node);
  void attach(uint32_t node, uint32_t parent, std::string_view name);
  // Frees `node` and then its ancestors while they hold neither a watch nor a child.
  void pruneFrom(uint32_t node);
  void freeNode(uint32_t node);
  // Writes the names again without the bytes of those that went, once they are half of them.
  void compactNamesIfWasteful();
  void setWatch(uint32_t node, int wd);
  void clearWatch(uint32_t node);
  // Puts `moving` (detached) in the place of `target`, combining what is below both.
  void mergeInto(uint32_t moving, uint32_t target, Moved& moved, bool isTop);
  std::string pathOfNode(uint32_t node) const;

  // A deque: it grows in small blocks, never to twice what it holds.
  std::deque<Node> nodes_;
  std::vector<uint32_t> freeNodes_;
  std::string names_;
  std::size_t wastedNameBytes_ = 0;
  NodeSet children_;  // by parent and name
  NodeSet watches_;   // by descriptor
  std::size_t watchCount_ = 0;
};

}  // namespace vantle::platform
