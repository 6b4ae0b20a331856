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
// One per thread and index; the memory (a byte per slot) is taken on the first question.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/index/name_index.hpp"

namespace vantle::app {

class FolderMarks {
 public:
  static constexpr size_t kMarkedWords = 6;

  // `words` are folded, as query words are; the index must outlive this.
  FolderMarks(const NameIndex& index, std::vector<std::string> words);

  // Whether word `word` (its place in the list given) is in the name of a folder above `id`,
  // up to the top of the scope, or in the path of the scope itself.
  bool wordAbove(EntryId id, size_t word);
  // Whether a folder above `id`, below the top of the scope, is hidden (its name starts with ".").
  bool hiddenAbove(EntryId id);

 private:
  static constexpr uint8_t kKnown = 0x80;
  static constexpr uint8_t kHidden = 0x40;

  // The marks of a folder: those of the folders above it with its own added.
  uint8_t marks(EntryId folder);
  uint8_t ownMarks(EntryId folder) const;

  const NameIndex& index_;
  std::vector<std::string> words_;
  uint8_t topMarks_ = 0;
  std::vector<uint8_t> known_;
  std::vector<EntryId> chain_;
};

}  // namespace vantle::app
