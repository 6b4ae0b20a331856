// An index saved to disk, so that the app can start from it instead of walking its folders again:
// the changes made while it was closed come from the change journal that catch-up leaves.
//
// The file is a line naming the format, a line with the root's path, then every entry below the
// root in depth-first order: its depth (1 for the root's children) and its name's length as
// unsigned LEB128 numbers, a kind byte (1: a folder, 2: its facts follow, 4: its labels follow),
// the name's bytes, then its facts (the modification time less the one of the last entry with
// facts before it, the birth time less its own modification time, both zigzag-coded, and the
// size) and its labels (the tags' length and bytes, the author's); then a zero depth and the
// number of entries, so that a file cut short is not taken for a smaller tree. A file of another
// format is refused, as a damaged one is: the app then walks the folder afresh.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "app/index/name_index.hpp"

namespace vantle::app {

std::string encodeSavedIndex(const NameIndex& index);
// The index in `bytes`, or nothing when they are not a whole saved index of the folder `root`.
std::unique_ptr<NameIndex> decodeSavedIndex(std::string_view bytes, const std::string& root);

// The file a scope's index is saved in: its identifier hashed, so any path makes a file name.
std::string savedIndexFile(const std::string& folder, const std::string& scopeId);
// Whether `name` is a file name savedIndexFile gives.
bool isSavedIndexFileName(std::string_view name);

}  // namespace vantle::app
