// What the folders above an entry hold, worked out once per folder for the length of a search.
//
// A query word that a name does not hold may still be matched by a folder above it, and a search
// by dates or sizes leaves out what lies in hidden folders: both ask about every folder between
// an entry and the top of its scope. Siblings share the answer and folders share their parents',
// so it is kept for each folder the search has asked about: which words (the first
// kMarkedWords; any further word is looked up afresh each time) the folders from the top down to
// it hold, and whether one of them is hidden. A folder costs its own names' comparisons once,
// however many entries below it are asked about.
//
// One per index for the length of a search, shared by its threads: each folder's marks are one
// byte, read and written atomically and final once written, and two threads that work out the
// same folder write the same byte. The bytes (one per slot) are taken only when the search says
// it will ask, and they are kept for the next search that asks: a megabyte let go on one request
// thread would otherwise stay resident in that thread's arena of the allocator, and in the next
// one's, while pages that the kernel gave afresh would cost a fault each.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/index/name_index.hpp"
#include "app/query/mask_pass.hpp"
#include "app/query/word_finder.hpp"

namespace vantle::app {

class FolderMarks {
 public:
  static constexpr size_t kMarkedWords = 6;

  // The index and the words must outlive this. Without `kept`, nothing is kept and every
  // question walks up to the top of the scope.
  FolderMarks(const NameIndex& index, const std::vector<const QueryWord*>& words, bool kept);
  // Hands the bytes on to the next search.
  ~FolderMarks();
  FolderMarks(FolderMarks&&) = default;

  // Whether word `word` (its place in the list given) is in the name of a folder above `id`,
  // up to the top of the scope, or in the path of the scope itself.
  bool wordAbove(EntryId id, size_t word) const;
  // The same when it is known already, without working it out: nothing when it is not.
  std::optional<bool> knownWordAbove(EntryId id, size_t word) const;
  // Which of the marked words (bit i for word i) the folders from the top of the scope down to
  // `folder`, itself included, hold, worked out where it is not known yet.
  uint8_t wordsDownTo(EntryId folder) const { return marks(folder) & kWordBits; }
  // Whether a folder above `id`, below the top of the scope, is hidden (its name starts with ".").
  bool hiddenAbove(EntryId id) const;
  // Hints that the folder above `id` is asked about soon: its marks, and its entry and masks,
  // which working them out reads.
  void prefetchAbove(EntryId id) const { prefetchFolder(index_.parent(id)); }
  // The same for the folder itself, and its fine masks.
  void prefetchFolder(EntryId folder) const {
    if (!known_.empty()) __builtin_prefetch(&known_[folder]);
    index_.prefetchEntry(folder);
    __builtin_prefetch(index_.masks() + folder);
    __builtin_prefetch(index_.fineMasks() + folder);
  }

 private:
  static constexpr uint8_t kKnown = 0x80;
  static constexpr uint8_t kHidden = 0x40;
  static constexpr uint8_t kWordBits = (1u << kMarkedWords) - 1;

  // The marks of a folder: those of the folders above it with its own added.
  uint8_t marks(EntryId folder) const;
  uint8_t ownMarks(EntryId folder) const;
  uint8_t knownMarks(EntryId folder) const {
    return known_.empty() ? 0 : std::atomic_ref(known_[folder]).load(std::memory_order_relaxed);
  }
  void keep(EntryId folder, uint8_t marks) const {
    if (!known_.empty()) std::atomic_ref(known_[folder]).store(marks, std::memory_order_relaxed);
  }

  const NameIndex& index_;
  std::vector<const QueryWord*> words_;
  // The words looked for side by side, as folders hold them.
  std::vector<WordFinder> finders_;
  // The characters of each marked word, which a folder's masks must cover for its name to hold it.
  std::vector<MaskNeed> needs_;
  uint8_t topMarks_ = 0;
  // One per slot, read and written atomically; empty when nothing is kept.
  mutable std::vector<uint8_t> known_;
};

}  // namespace vantle::app
