// Starting from the saved indexes instead of walking: the indexes the app saved when it last ran,
// brought up to date with the change journal that catch-up kept while it was closed.
//
// A saved index is used only when the journal covers the whole time since it was saved: the same
// system and file event history, not lost, beginning at or before the saved position and ending
// at or after it. Otherwise (no journal, a lost one, one from another history) the scopes are
// walked as on a first start.
#pragma once

#include <string>
#include <vector>

#include "app/index/app_files.hpp"
#include "app/index/index_store.hpp"

namespace vantle::app {

// The folder the saved indexes are kept in, inside the app's cache folder.
std::string savedIndexFolder(const std::string& cacheFolder);

struct SavedIndexes {
  std::vector<size_t> scopes;         // the scopes whose index was written
  std::vector<std::string> failures;  // for each one that could not be, why, for the user
};

// Writes each indexed folder scope's index into the saved index folder. Nothing for a scope
// being walked or turned off.
SavedIndexes saveIndexes(const IndexStore& store, const std::string& cacheFolder);

// Removes what saves cut short left in the cache folder and its saved index folder: the
// temporary files of the saved indexes, index-state.json and unwatched-folders.json, each as
// large as the file it was to replace. Only for the one app that saves there: call it once it is
// sure no other instance runs.
void removeUnfinishedSaves(const std::string& cacheFolder);

struct Restored {
  std::vector<size_t> scopes;  // restored and brought up to date: no walk needed
  size_t changesApplied = 0;
  std::string why;  // why nothing was restored, for the app's log; empty when something was
};

// Puts back the saved index of each folder scope that has one, and applies the change journal
// to them. `history` is where the file event history stands now.
Restored restoreSavedIndexes(IndexStore& store, const std::string& cacheFolder,
                             const HistoryPosition& history);

}  // namespace vantle::app
