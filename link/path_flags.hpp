// The change journal's table: every changed path with the kinds of change that befell it.
//
// A catch-up folds millions of events into some hundred thousand paths, and a journal may hold
// two million. The table is built for that: open addressing over slots that keep each path's
// full hash beside its flags and where its bytes lie, and the bytes of all paths one after the
// other in one buffer. A lookup touches the slot and, only when the hashes agree, the path's
// bytes; a caller with many lookups ahead can prefetch both (`prefetch`), and walking the table
// reads the buffer in order, as the paths came in.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantle::link {

class PathFlags {
 public:
  PathFlags() = default;
  PathFlags(std::initializer_list<std::pair<std::string_view, uint32_t>> entries);

  static uint64_t hashOf(std::string_view path);

  // ORs `flags` into the path's entry, adding the path when it is new; true when it was added.
  bool merge(std::string_view path, uint32_t flags) { return merge(path, hashOf(path), flags); }
  bool merge(std::string_view path, uint64_t hash, uint32_t flags);
  // The path's flags, 0 for a path that is not in the table (no entry is made).
  uint32_t flagsOf(std::string_view path) const;
  bool contains(std::string_view path) const;
  // Asks the processor for the slot where a path with this hash is looked for, and, when the
  // slot is already loaded, for the bytes of the path kept there.
  void prefetchSlot(uint64_t hash) const;
  void prefetchPath(uint64_t hash) const;

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void clear();
  void reserve(size_t paths);

  // The paths in the order they were added, each with its flags.
  struct Entry {
    std::string_view path;
    uint32_t flags;
  };
  class Iterator {
   public:
    Iterator(const PathFlags* table, size_t at) : table_(table), at_(at) {}
    Entry operator*() const { return table_->entryAt(at_); }
    Iterator& operator++() {
      ++at_;
      return *this;
    }
    bool operator==(const Iterator& other) const { return at_ == other.at_; }

   private:
    const PathFlags* table_;
    size_t at_;
  };
  Iterator begin() const { return {this, 0}; }
  Iterator end() const { return {this, entries_.size()}; }

  // The same paths with the same flags, in any order.
  bool operator==(const PathFlags& other) const;

 private:
  struct Slot {
    uint64_t hash = 0;
    uint32_t entry = 0;  // index into entries_ plus one; 0 for an empty slot
  };
  struct Stored {
    uint64_t offset;  // where the path's bytes begin in bytes_
    uint32_t length;
    uint32_t flags;
  };

  Entry entryAt(size_t index) const {
    const Stored& stored = entries_[index];
    return {std::string_view(bytes_).substr(stored.offset, stored.length), stored.flags};
  }
  // The slot of the path, or the empty slot where it would go.
  size_t find(std::string_view path, uint64_t hash) const;
  void grow();

  std::vector<Slot> slots_;
  std::vector<Stored> entries_;
  std::string bytes_;
};

}  // namespace vantle::link
