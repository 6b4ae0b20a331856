// The walk that fills an index: every folder below a root read once, on several threads.
//
// Each thread takes a folder from a shared stack, tells the caller about it (the app adds its
// file watch there, before reading, so that nothing created meanwhile goes unseen), reads its
// entries, takes each kept entry's facts (times and size) with one statx by name relative to the
// open folder and its labels (tags and author, from extended attributes) by its path, adds them
// to the index in one step under the walk's lock, and pushes the subfolders. Reading the labels
// here keeps the walk within its goal (docs/architecture.md has the figures) and makes them
// searchable with the names.
// Symbolic links are indexed as entries and never followed, so link loops cannot trap the walk;
// folders that cannot be read (no permission, deleted mid-walk) are indexed as empty folders.
// A listing that failed for want of descriptors or memory says nothing about the folder: it is
// tried again a few times, and if it still fails the folder is reported as unread, for the caller
// to read later, instead of being taken for empty.
//
// Each folder is opened relative to its parent's descriptor once its path is too long to open by
// name, so trees of any depth are walked; a folder keeps its descriptor open only while
// subfolders with such paths wait to be opened from it.
// The ignore rules judge every entry as its folder is read: what they leave out is not added, and
// a folder they keep the walk out of is added but not read. The folder the walk starts from is
// judged the same way: when its rules keep what is inside it out, nothing is added below it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/index/name_index.hpp"
#include "app/rules/ignore_rules.hpp"
#include "platform/directory_listing.hpp"
#include "platform/file_facts.hpp"

namespace vantle::app {

// How a walk reads folders; tests put a failing one in place.
using FolderLister = std::function<int(const std::string& folderPath, int folderFd,
                                       const platform::EntryVisitor& visit)>;

struct WalkOptions {
  unsigned threads = 2;
  // What to leave out; nullptr indexes everything.
  const IgnoreRules* rules = nullptr;
  // Called for each folder the walk goes into, before it is read. May be called from several
  // threads at once.
  std::function<void(const std::string& folderPath)> onFolder;
  // Set from outside to stop the walk early.
  const std::atomic<bool>* cancel = nullptr;
  // Raised by the number of entries added, as the walk goes.
  std::atomic<int64_t>* progress = nullptr;
  // Reads an open folder; nullptr reads it with `platform::listOpenFolder`.
  FolderLister lister;
};

// A folder whose entries are not in the index, and the errno of its listing.
struct UnreadFolder {
  std::string path;
  int error = 0;
  bool operator==(const UnreadFolder&) const = default;
};

struct WalkResult {
  bool cancelled = false;
  // Folders that could not be read.
  int64_t unreadableFolders = 0;
  // Those of them whose failure is worth telling (the first 1000): the ones to be read again
  // (`platform::isPassingListingError`), and errors other than no permission or a folder that
  // went away meanwhile.
  std::vector<UnreadFolder> unread;
};

// The facts the index keeps of an entry the file system describes so (a folder's size as 0).
EntryFacts entryFacts(const platform::FileFacts& facts);
// The labels of the entry at `path`; empty when it has none or they cannot be read.
EntryLabels labelsAt(const std::string& path);

// Adds everything below the folder `folder` of `index` (whose path is `folderPath`) to the index.
// The folder's existing children are left as they are; the caller starts from an empty folder.
WalkResult walkInto(NameIndex& index, EntryId folder, const std::string& folderPath,
                    const WalkOptions& options);

}  // namespace vantle::app
