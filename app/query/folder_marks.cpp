// What the folders above an entry hold, kept per folder during a search.
#include "app/query/folder_marks.hpp"

#include <algorithm>

#include "app/query/matcher.hpp"

namespace vantle::app {

FolderMarks::FolderMarks(const NameIndex& index, std::vector<std::string> words)
    : index_(index), words_(std::move(words)) {
  const std::string& top = index_.rootPath();
  for (size_t i = 0; i < std::min(words_.size(), kMarkedWords); ++i) {
    if (containsFolded(top, words_[i])) topMarks_ |= static_cast<uint8_t>(1u << i);
  }
}

uint8_t FolderMarks::ownMarks(EntryId folder) const {
  std::string_view name = index_.name(folder);
  uint8_t own = name.starts_with('.') ? kHidden : 0;
  for (size_t i = 0; i < std::min(words_.size(), kMarkedWords); ++i) {
    if (containsFolded(name, words_[i])) own |= static_cast<uint8_t>(1u << i);
  }
  return own;
}

uint8_t FolderMarks::marks(EntryId folder) {
  if (folder == NameIndex::root()) return topMarks_;
  if (known_.empty()) known_.assign(index_.slotCount(), 0);
  if (known_[folder] & kKnown) return known_[folder];
  // Up to the nearest folder already known (or the top), then down again, each folder taking
  // what is above it.
  chain_.clear();
  EntryId current = folder;
  while (current != NameIndex::root() && !(known_[current] & kKnown)) {
    chain_.push_back(current);
    current = index_.parent(current);
  }
  uint8_t above = current == NameIndex::root() ? topMarks_ : known_[current];
  for (auto it = chain_.rbegin(); it != chain_.rend(); ++it) {
    above = static_cast<uint8_t>(above | ownMarks(*it) | kKnown);
    known_[*it] = above;
  }
  return above;
}

bool FolderMarks::wordAbove(EntryId id, size_t word) {
  if (word < kMarkedWords) return marks(index_.parent(id)) & (1u << word);
  for (EntryId up = index_.parent(id); up != NameIndex::root(); up = index_.parent(up)) {
    if (containsFolded(index_.name(up), words_[word])) return true;
  }
  return containsFolded(index_.rootPath(), words_[word]);
}

bool FolderMarks::hiddenAbove(EntryId id) { return marks(index_.parent(id)) & kHidden; }

}  // namespace vantle::app
