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

#include "app/change_log.hpp"
#include "app/ignore_rules.hpp"
#include "app/name_index.hpp"
#include "app/scope.hpp"
#include "link/records.hpp"

namespace vantle::app {

class IndexStore {
 public:
  struct Options {
    unsigned walkThreads = 2;
    // Called for every folder a walk goes into, before it is read (the app watches it there).
    std::function<void(const std::string& folderPath)> onFolder;
    // Seconds during which a finished walk that no status answer has shown is still reported.
    double unseenWalkReportSeconds = 10;
  };

  IndexStore(std::vector<ScopeDefinition> scopes, IgnoreRules rules, Options options);
  // Stops running walks and waits for them.
  ~IndexStore();

  IndexStore(const IndexStore&) = delete;
  IndexStore& operator=(const IndexStore&) = delete;

  const std::vector<ScopeDefinition>& scopes() const { return definitions_; }
  // The rules in force. A walk keeps the rules it started with to its end.
  std::shared_ptr<const IgnoreRules> rules() const;
  // Puts other rules in force for the walks and changes that come after; what the index holds
  // now is left alone (walk the scopes they change to apply them).
  void replaceRules(IgnoreRules rules);
  ChangeLog& changes() { return changes_; }

  // The scope with this identifier or display name (ASCII case ignored), or nothing.
  std::optional<size_t> scopeNamed(std::string_view name) const;
  // The scope whose folder holds `path`, or nothing.
  std::optional<size_t> scopeHolding(std::string_view path) const;

  // Starts walking a scope again; a walk already running there is stopped first. With
  // `rebuild`, the scope's current entries are dropped at once, so searches do not see them
  // until the walk finishes.
  void startWalk(size_t scope, bool rebuild);
  // Stops the running walks of these scopes; returns how many were running.
  size_t cancelWalks(const std::vector<size_t>& scopes);
  bool walking(size_t scope) const;
  bool anyWalking() const;
  // Blocks until no walk runs (tests and the first index at start).
  void waitForWalks() const;

  // Reads the indexes under the shared lock: `read(indexes)` with one index per scope, in order.
  void readIndexes(const std::function<void(const std::vector<const NameIndex*>&)>& read) const;
  // Entries in all scopes.
  int64_t entryCount() const;
  // Bytes held by the indexes.
  size_t memoryBytes() const;

  // Brings the index in line with what is now on disk at `path`: added, removed, or left alone
  // when it is already right; a folder that appears is walked. `force` adds a path even where a
  // rule keeps the walk out (an explicit request). Returns what was done, or nothing.
  std::optional<Change::Kind> refresh(const std::string& path, bool force = false);
  // Walks the folder at `path` afresh (after the watch lost events there).
  void rescan(const std::string& path);
  // Removes `path` and what is below it from the index; returns the entries removed.
  size_t removePath(const std::string& path);
  // Whether `path` is in the index.
  bool contains(const std::string& path) const;

  // The status records of every scope. `report` marks the walks it shows as seen.
  std::vector<link::VantleScopeStatus> scopeStatuses(bool report);
  // Seconds the last finished walk of the scope took, or nothing.
  std::optional<double> lastWalkSeconds(size_t scope) const;

 private:
  struct ScopeState {
    std::unique_ptr<NameIndex> index;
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
  };

  void runWalk(size_t scope, uint64_t generation, std::shared_ptr<std::atomic<bool>> cancel,
               std::shared_ptr<std::atomic<int64_t>> progress, bool rebuild);
  std::unique_ptr<NameIndex> walkFolder(const std::string& path, const std::atomic<bool>* cancel,
                                        std::atomic<int64_t>* progress) const;
  // refresh, with refreshLock_ held.
  std::optional<Change::Kind> refreshLocked(size_t scope, const std::string& path, bool force);
  void recordChange(const std::string& path, Change::Kind kind, bool isDir);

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
  // Serialises starting and stopping walks, which join the threads of earlier walks.
  std::mutex walkControlLock_;
  // Serialises refresh and rescan, which check the disk and then change the index.
  std::mutex refreshLock_;
};

}  // namespace vantle::app
