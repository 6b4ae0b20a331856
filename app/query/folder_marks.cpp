// What the folders above an entry hold, kept per folder during a search.
#include "app/query/folder_marks.hpp"

#include <algorithm>
#include <mutex>

#include "app/query/matcher.hpp"

namespace vantle::app {
namespace {

// The bytes of the last search that kept marks, for the next one.
std::mutex spareLock;
std::vector<uint8_t> spare;

}  // namespace

FolderMarks::FolderMarks(const NameIndex& index, const std::vector<const QueryWord*>& words,
                         bool kept)
    : index_(index), words_(words) {
  const std::string& top = index_.rootPath();
  for (size_t i = 0; i < words_.size(); ++i) {
    // Not fuzzy: a folder holds a word only side by side.
    finders_.emplace_back(*words_[i], false);
    if (i >= kMarkedWords) continue;
    needs_.push_back(maskNeed(words_[i]->folded));
    if (containsFolded(top, words_[i]->folded)) topMarks_ |= static_cast<uint8_t>(1u << i);
  }
  if (!kept) return;
  {
    std::lock_guard lock(spareLock);
    known_.swap(spare);
  }
  known_.assign(index_.slotCount(), 0);
}

FolderMarks::~FolderMarks() {
  if (known_.capacity() == 0) return;
  std::lock_guard lock(spareLock);
  // Two searches at once: the larger bytes are the ones worth keeping.
  if (known_.capacity() > spare.capacity()) spare.swap(known_);
}

uint8_t FolderMarks::ownMarks(EntryId folder) const {
  // The folder's mask first: most folders lack a word's characters, and then neither their name
  // nor its reading is needed. Their fine masks are read only where the masks let a word through.
  uint32_t mask = index_.mask(folder);
  static const uint32_t dot = characterMask(".");
  bool read = mask & dot;
  uint8_t maybe = 0;
  for (size_t i = 0; i < needs_.size(); ++i) {
    if ((mask & needs_[i].mask) == needs_[i].mask) maybe |= static_cast<uint8_t>(1u << i);
  }
  if (maybe != 0) {
    uint32_t fineMask = index_.fineMask(folder);
    for (size_t i = 0; i < needs_.size(); ++i) {
      if ((fineMask & needs_[i].fineMask) != needs_[i].fineMask) {
        maybe &= static_cast<uint8_t>(~(1u << i));
      }
    }
  }
  if (!read && maybe == 0) return 0;
  std::string_view name = index_.name(folder);
  uint8_t own = name.starts_with('.') ? kHidden : 0;
  for (size_t i = 0; i < needs_.size(); ++i) {
    if ((maybe >> i) & 1 && finders_[i].heldBy(name)) own |= static_cast<uint8_t>(1u << i);
  }
  return own;
}

uint8_t FolderMarks::marks(EntryId folder) const {
  if (folder == NameIndex::root()) return topMarks_;
  if (uint8_t known = knownMarks(folder); known & kKnown) return known;
  // Up to the nearest folder already known (or the top), then down again, each folder taking
  // what is above it.
  thread_local std::vector<EntryId> chain;
  chain.clear();
  EntryId current = folder;
  while (current != NameIndex::root() && !(knownMarks(current) & kKnown)) {
    chain.push_back(current);
    current = index_.parent(current);
  }
  uint8_t above = current == NameIndex::root() ? topMarks_ : knownMarks(current);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    above = static_cast<uint8_t>(above | ownMarks(*it) | kKnown);
    keep(*it, above);
  }
  return above;
}

bool FolderMarks::wordAbove(EntryId id, size_t word) const {
  if (word < kMarkedWords) return marks(index_.parent(id)) & (1u << word);
  for (EntryId up = index_.parent(id); up != NameIndex::root(); up = index_.parent(up)) {
    if (finders_[word].heldBy(index_.name(up))) return true;
  }
  return containsFolded(index_.rootPath(), words_[word]->folded);
}

std::optional<bool> FolderMarks::knownWordAbove(EntryId id, size_t word) const {
  if (word >= kMarkedWords) return std::nullopt;
  EntryId folder = index_.parent(id);
  if (folder == NameIndex::root()) return (topMarks_ >> word) & 1;
  uint8_t known = knownMarks(folder);
  if (!(known & kKnown)) return std::nullopt;
  return (known >> word) & 1;
}

bool FolderMarks::hiddenAbove(EntryId id) const { return marks(index_.parent(id)) & kHidden; }

}  // namespace vantle::app
