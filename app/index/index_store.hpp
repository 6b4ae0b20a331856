// The live index: one `NameIndex` per scope, the walks that fill them, and the changes that keep
// them current.
//
// Searches read under a shared lock; walks build a scope's new index on their own threads without
// holding it and swap it in when done, so search keeps using the current index meanwhile. Changes
// that arrive while a scope is being walked are kept and applied after the swap, so none is lost.
//
// A walk that starts and ends between two status polls must still be seen by a client that
// polls once a second, or it would wait for activity that already happened. So a finished walk
// that no status answer has shown yet is reported as still indexing once, by the next status.
//
// The folders that could not be watched are a scope's as its walks find them: each walk of the
// scope makes the list afresh, a folder walked since adds to it, and a path that leaves the
// index takes what is below it out.
//
// A folder scope whose folder is gone is missing: its index is emptied and it is not walked,
// until `walkReturnedScopes` finds the folder there again.
//
// Every entry carries its facts (times and size) and labels (tags and author) from the walk that
// found it; a change refreshes both for what it touches.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/index/change_log.hpp"
#include "app/index/name_index.hpp"
#include "app/index/scope.hpp"
#include "app/index/tree_walk.hpp"
#include "app/index/unwatched_folders.hpp"
#include "app/rules/ignore_rules.hpp"
#include "link/records.hpp"

namespace vantle::app {

class IndexStore {
 public:
  struct Options {
    unsigned walkThreads = 2;
    // Called for every folder a walk goes into, before it is read (the app watches it there);
    // false when it could not be watched.
    std::function<bool(const std::string& folderPath)> onFolder;
    // Seconds during which a finished walk that no status answer has shown is still reported.
    double unseenWalkReportSeconds = 10;
    // How walks read a folder; nullptr for the real listing (tests make it fail).
    FolderLister lister;
    // Called for every change a live update records (the content index follows them); it must
    // not call back into the store.
    std::function<void(const std::string& path, Change::Kind kind, bool isDir)> onChange;
  };

  IndexStore(std::vector<ScopeDefinition> scopes, IgnoreRules rules, Options options);
  // Stops running walks and waits for them.
  ~IndexStore();

  IndexStore(const IndexStore&) = delete;
  IndexStore& operator=(const IndexStore&) = delete;

  // Every scope, in the order they were added; a scope keeps its index number for good.
  std::vector<ScopeDefinition> scopes() const;
  ScopeDefinition scope(size_t scope) const;

  // How a scope added while the store runs is walked.
  struct ScopeSetup {
    // Rules of its own in place of the store's (the whole-disk index has none of the user's).
    std::shared_ptr<const IgnoreRules> ownRules;
    // Whether its folders are handed to `Options::onFolder` to be watched.
    bool watched = true;
    bool enabled = true;
    // A drive that is not plugged in keeps its index but is not walked.
    bool mounted = true;
  };
  // Adds a scope, not yet walked; returns its index number.
  size_t addScope(ScopeDefinition definition, ScopeSetup setup);
  // Turning a scope off stops its walk and empties its index; turning it on walks it again,
  // unless `walkNow` is false (the next use walks it).
  void setEnabled(size_t scope, bool enabled, bool walkNow = true);
  // Whether live changes reach the scope (those of a scope not followed are let go).
  void setWatched(size_t scope, bool watched);
  // A drive plugged in or out; pulling it stops its walk and keeps its index.
  void setMounted(size_t scope, bool mounted);
  bool mounted(size_t scope) const;
  bool enabled(size_t scope) const;
  bool indexed(size_t scope) const;
  // Stops the walk and empties the index, leaving the scope on (the next use walks it again).
  void dropIndex(size_t scope);
  // Entries in one scope, and how many its running walk has seen so far (0 when none runs).
  int64_t entryCount(size_t scope) const;
  int64_t walkProgress(size_t scope) const;
  // The scopes a search reads when it names none: the folders and drives that are on.
  std::vector<size_t> defaultSearchScopes() const;

  // The scope's index in its saved form, or nothing while it is not indexed or being walked.
  std::optional<std::string> savedForm(size_t scope) const;
  // Puts an index read back from disk in place, as if a walk that ended at `indexedAt` had made
  // it, and hands its folders to `Options::onFolder` to be watched. False when the scope is
  // walked or turned off meanwhile (the index is then let go).
  bool restore(size_t scope, std::unique_ptr<NameIndex> index, double indexedAt);
  // The rules in force. A walk keeps the rules it started with to its end.
  std::shared_ptr<const IgnoreRules> rules() const;
  // Puts other rules in force for the walks and changes that come after; what the index holds
  // now is left alone (walk the scopes they change to apply them).
  void replaceRules(IgnoreRules rules);
  ChangeLog& changes() { return changes_; }

  // The folder or drive scope with this identifier or display name (ASCII case ignored), or
  // nothing.
  std::optional<size_t> scopeNamed(std::string_view name) const;
  // The folder or drive scope whose folder holds `path` (the innermost), or nothing. The
  // whole-disk index holds every path and is never the answer.
  std::optional<size_t> scopeHolding(std::string_view path) const;

  // Starts walking a scope again; a walk already running there is stopped first. With
  // `rebuild`, the scope's current entries are dropped at once, so searches do not see them
  // until the walk finishes.
  void startWalk(size_t scope, bool rebuild);
  // Stops the running walks of these scopes; returns how many were running.
  size_t cancelWalks(const std::vector<size_t>& scopes);
  bool walking(size_t scope) const;
  bool anyWalking() const;
  // How many walks have ended since the store was made: a walk that began and ended between two
  // looks at `anyWalking` still counts.
  uint64_t walksEnded() const;
  // Blocks until no walk runs (tests and the first index at start).
  void waitForWalks() const;
  // Blocks until the scope's walk is over or `seconds` have passed; true when none runs.
  bool waitForWalk(size_t scope, double seconds) const;

  // Reads the indexes under the shared lock: `read(indexes)` with one index per scope, in order.
  void readIndexes(const std::function<void(const std::vector<const NameIndex*>&)>& read) const;
  // Entries in the folder and drive scopes.
  int64_t entryCount() const;
  // Bytes held by the indexes.
  size_t memoryBytes() const;

  // Brings the index in line with what is now on disk at `path`: added, removed, or, when it is
  // there already, its facts and labels read again (a file's write or touch, a change of its
  // attributes); a folder that appears is walked. The facts of the folder above follow an entry
  // added or removed. `force` adds a path even where a rule keeps the walk out (an explicit
  // request). Returns what was done (a file that was there already counts as modified), or
  // nothing.
  std::optional<Change::Kind> refresh(const std::string& path, bool force = false);
  // Walks the folder at `path` afresh (after the watch lost events there).
  void rescan(const std::string& path);
  // Removes `path` and what is below it from the index; returns the entries removed.
  size_t removePath(const std::string& path);
  // Whether `path` is in the index.
  bool contains(const std::string& path) const;

  // The status records of the folder scopes. `report` marks the walks it shows as seen.
  std::vector<link::VantleScopeStatus> scopeStatuses(bool report);
  // The status record of one scope of any kind, as `scopeStatuses` makes them.
  link::VantleScopeStatus scopeStatus(size_t scope, bool report);
  // Seconds the last finished walk of the scope took, or nothing.
  std::optional<double> lastWalkSeconds(size_t scope) const;

  // The scope's folders whose entries the walks could not read, as `WalkResult::unread` says.
  std::vector<UnreadFolder> unreadFolders(size_t scope) const;
  // Walks again every folder whose listing failed for a passing reason; returns how many.
  size_t readUnreadFolders();

  // How many folders of the scopes that are on could not be watched, and the first
  // `UnwatchedFolders::kMostListed` of them, by scope and then path.
  size_t unwatchedCount() const;
  std::vector<std::string> unwatchedFolders() const;

  // Whether the folder scope's folder is gone.
  bool missing(size_t scope) const;
  // The folders of the missing scopes that are on.
  std::vector<std::string> missingFolders() const;
  // Walks the missing scopes whose folders are there again.
  void walkReturnedScopes();

 private:
  struct ScopeState {
    std::unique_ptr<NameIndex> index;
    ScopeSetup setup;
    // Kept during a rebuild, put back when the walk is cancelled.
    std::unique_ptr<NameIndex> previous;
    bool indexed = false;
    std::optional<double> lastIndexedAt;
    std::optional<double> lastWalkSeconds;
    // Walk bookkeeping.
    std::thread walker;
    std::shared_ptr<std::atomic<bool>> cancel;
    std::shared_ptr<std::atomic<int64_t>> progress;
    bool walking = false;
    uint64_t walkGeneration = 0;
    uint64_t shownGeneration = 0;  // the last walk a status answer showed as indexing
    double walkEndedAt = 0;        // monotonic seconds
    std::vector<std::string> changedDuringWalk;
    std::vector<UnreadFolder> unread;
    UnwatchedFolders unwatched;
    bool missing = false;
  };

  // The scope's rules and whether its folders are watched, read under stateLock_.
  struct WalkSetup {
    std::string path;
    std::shared_ptr<const IgnoreRules> rules;
    bool watched = true;
  };
  WalkSetup walkSetupLocked(size_t scope) const;

  void runWalk(size_t scope, WalkSetup setup, uint64_t generation,
               std::shared_ptr<std::atomic<bool>> cancel,
               std::shared_ptr<std::atomic<int64_t>> progress, bool rebuild);
  // A walk's index (nothing when it was cancelled), the folders it could not watch and those
  // whose entries it could not read.
  struct Walked {
    std::unique_ptr<NameIndex> index;
    UnwatchedFolders unwatched;
    std::vector<UnreadFolder> unread;
  };
  Walked walkFolder(const WalkSetup& setup, const std::string& path,
                    const std::atomic<bool>* cancel, std::atomic<int64_t>* progress) const;
  // Empties a folder scope whose folder is gone and marks it missing.
  void markMissing(size_t scope);
  // Takes `path` and what is below it out of the scope's unwatched folders.
  void forgetUnwatched(size_t scope, const std::string& path);
  // refresh of one scope, with refreshLock_ held.
  std::optional<Change::Kind> refreshLocked(size_t scope, const WalkSetup& setup,
                                            const std::string& path, bool force);
  void stopWalkLocked(size_t scope);
  // The whole-disk scopes that are on and indexed: live changes reach them too.
  std::vector<size_t> everythingScopesLocked() const;
  void recordChange(const std::string& path, Change::Kind kind, bool isDir);

  // Guarded by stateLock_; grows only with indexLock_ held too.
  std::vector<ScopeDefinition> definitions_;
  mutable std::mutex rulesLock_;
  std::shared_ptr<const IgnoreRules> rules_;
  Options options_;
  ChangeLog changes_;

  // Guards the indexes themselves.
  mutable std::shared_mutex indexLock_;
  // Guards the rest of the scope states; never held while waiting for indexLock_.
  mutable std::mutex stateLock_;
  mutable std::condition_variable walksChanged_;
  std::vector<ScopeState> states_;
  uint64_t walksEnded_ = 0;
  // Serialises starting and stopping walks, which join the threads of earlier walks.
  std::mutex walkControlLock_;
  // Serialises refresh and rescan, which check the disk and then change the index.
  std::mutex refreshLock_;
};

}  // namespace vantle::app
