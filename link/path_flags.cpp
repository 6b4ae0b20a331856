// The change journal's table: every changed path with the kinds of change that befell it.
#include "link/path_flags.hpp"

#include <bit>
#include <functional>

namespace vantle::link {
namespace {

// Finds paths by open addressing: slots point into a list of entries, which point into one byte
// buffer, and a new path is added to all three. The probe needs a free slot to end, so merge()
// grows the slots first and the readers return early on an empty table. Capacity starts at 16 and
// doubles, staying a power of two, so `hash & mask` works as a remainder.
constexpr size_t kFirstCapacity = 16;

}  // namespace

PathFlags::PathFlags(std::initializer_list<std::pair<std::string_view, uint32_t>> entries) {
  for (const auto& [path, flags] : entries) merge(path, flags);
}

uint64_t PathFlags::hashOf(std::string_view path) { return std::hash<std::string_view>()(path); }

size_t PathFlags::find(std::string_view path, uint64_t hash) const {
  size_t mask = slots_.size() - 1;
  for (size_t at = hash & mask;; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    if (slot.entry == 0) return at;
    if (slot.hash == hash) {
      const Stored& stored = entries_[slot.entry - 1];
      if (std::string_view(bytes_).substr(stored.offset, stored.length) == path) return at;
    }
  }
}

bool PathFlags::merge(std::string_view path, uint64_t hash, uint32_t flags) {
  // At most half the slots are used, so a probe ends soon and always finds an empty one.
  if ((entries_.size() + 1) * 2 > slots_.size()) grow();
  // Taken after grow(), which replaces the slot array and would leave an earlier reference
  // dangling.
  Slot& slot = slots_[find(path, hash)];
  if (slot.entry != 0) {
    entries_[slot.entry - 1].flags |= flags;
    return false;
  }
  entries_.push_back({bytes_.size(), static_cast<uint32_t>(path.size()), flags});
  bytes_.append(path);
  // The count after the push is the index plus one: the first path gets 1, leaving 0 for empty.
  slot = {hash, static_cast<uint32_t>(entries_.size())};
  return true;
}

uint32_t PathFlags::flagsOf(std::string_view path) const {
  if (slots_.empty()) return 0;
  const Slot& slot = slots_[find(path, hashOf(path))];
  return slot.entry == 0 ? 0 : entries_[slot.entry - 1].flags;
}

bool PathFlags::contains(std::string_view path) const {
  return !slots_.empty() && slots_[find(path, hashOf(path))].entry != 0;
}

void PathFlags::prefetchSlot(uint64_t hash) const {
  if (!slots_.empty()) __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
}

void PathFlags::prefetchPath(uint64_t hash) const {
  if (slots_.empty()) return;
  const Slot& slot = slots_[hash & (slots_.size() - 1)];
  if (slot.entry != 0 && slot.hash == hash) {
    const Stored& stored = entries_[slot.entry - 1];
    __builtin_prefetch(bytes_.data() + stored.offset);
  }
}

void PathFlags::clear() {
  slots_.clear();
  entries_.clear();
  bytes_.clear();
}

// For 100 paths an empty table doubles from 16 slots to 256, the first size not below 200.
void PathFlags::reserve(size_t paths) {
  entries_.reserve(paths);
  while (slots_.size() < paths * 2) grow();
}

void PathFlags::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? kFirstCapacity : old.size() * 2, Slot{});
  size_t mask = slots_.size() - 1;
  // The hashes are kept, so moving a slot never reads its path.
  for (const Slot& slot : old) {
    if (slot.entry == 0) continue;
    // Under the wider mask, hash 21 moves from slot 5 of 16 to slot 21 of 32.
    size_t at = slot.hash & mask;
    while (slots_[at].entry != 0) at = (at + 1) & mask;
    slots_[at] = slot;
  }
}

bool PathFlags::operator==(const PathFlags& other) const {
  if (size() != other.size()) return false;
  for (const Entry entry : *this) {
    // contains() tells a missing path from one stored with flags 0. Paths are unique, so with
    // equal sizes one direction is enough.
    if (!other.contains(entry.path) || other.flagsOf(entry.path) != entry.flags) return false;
  }
  return true;
}

}  // namespace vantle::link
