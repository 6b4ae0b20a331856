// The live index: per-scope indexes, their walks and their live changes.
#include "app/index/index_store.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>

#include "app/index/saved_index.hpp"
#include "platform/clock.hpp"
#include "platform/directory_listing.hpp"
#include "platform/file_facts.hpp"
#include "platform/freed_memory.hpp"
#include "platform/paths.hpp"

namespace vantle::app {
namespace {

// Keeps one name index per scope, fills it by a walk on a background thread and then updates it
// path by path. A walk builds its index apart and swaps it in at the end; changes that arrive
// meanwhile are queued and applied before the walk counts as over. Locks nest in a fixed order:
// walkControlLock_ or refreshLock_, then indexLock_, stateLock_ and rulesLock_. Index contents
// need indexLock_, and replacing an index needs stateLock_ as well. A walker must be joined with
// none of refreshLock_, indexLock_ and stateLock_ held, since it takes them to finish.
double monotonicSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Works on the text alone: "/a/b" gives "/a", while "/a" and a text without a slash both give "/".
std::string parentOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == 0 || slash == std::string::npos) return "/";
  return path.substr(0, slash);
}

// lstat does not follow links, so a symbolic link to a folder counts as no folder, and so does a
// path that cannot be looked at.
bool isFolder(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

IndexStore::IndexStore(std::vector<ScopeDefinition> scopes, IgnoreRules rules, Options options)
    : rules_(std::make_shared<const IgnoreRules>(std::move(rules))), options_(std::move(options)) {
  for (ScopeDefinition& scope : scopes) addScope(std::move(scope), ScopeSetup{});
}

// The threads are joined after both locks are released, because a walker needs stateLock_ to
// finish. Walks that have already ended are collected too: destroying a std::thread that is still
// joinable ends the process.
IndexStore::~IndexStore() {
  std::vector<std::thread> walkers;
  {
    std::lock_guard control(walkControlLock_);
    std::lock_guard lock(stateLock_);
    for (ScopeState& state : states_) {
      if (state.cancel) state.cancel->store(true);
      if (state.walker.joinable()) walkers.push_back(std::move(state.walker));
    }
  }
  for (auto& walker : walkers) walker.join();
}

// The caller shares ownership, so a walk keeps its rules alive when `replaceRules` swaps in
// others.
std::shared_ptr<const IgnoreRules> IndexStore::rules() const {
  std::lock_guard lock(rulesLock_);
  return rules_;
}

// Walks under way go on with the rules they started with, and nothing is added to or taken out of
// the indexes here.
void IndexStore::replaceRules(IgnoreRules rules) {
  auto replacement = std::make_shared<const IgnoreRules>(std::move(rules));
  std::lock_guard lock(rulesLock_);
  rules_ = std::move(replacement);
}

std::vector<ScopeDefinition> IndexStore::scopes() const {
  std::lock_guard lock(stateLock_);
  return definitions_;
}

ScopeDefinition IndexStore::scope(size_t scope) const {
  std::lock_guard lock(stateLock_);
  return definitions_[scope];
}

// Returns the scope's number, which stays valid because scopes are only ever appended. Growing
// `states_` can move its elements, and readers reach them under either indexLock_ or stateLock_,
// so both are held.
size_t IndexStore::addScope(ScopeDefinition definition, ScopeSetup setup) {
  std::lock_guard control(walkControlLock_);
  std::unique_lock indexes(indexLock_);
  std::lock_guard lock(stateLock_);
  ScopeState state;
  state.index = std::make_unique<NameIndex>(definition.path);
  state.setup = std::move(setup);
  definitions_.push_back(std::move(definition));
  states_.push_back(std::move(state));
  return states_.size() - 1;
}

// The caller holds walkControlLock_. The thread is moved out under stateLock_ but joined without
// it, since `runWalk` takes that lock before it ends. A walk that is already over is joined too,
// which leaves `walker` free for the next thread.
void IndexStore::stopWalkLocked(size_t scope) {
  std::thread walker;
  {
    std::lock_guard lock(stateLock_);
    ScopeState& state = states_[scope];
    if (state.cancel) state.cancel->store(true);
    walker = std::move(state.walker);
  }
  if (walker.joinable()) walker.join();
}

// The walker has to be gone before the fields are cleared, or its result could land in the emptied
// scope. walkControlLock_ stays held throughout, so no new walk slips in between.
void IndexStore::dropIndex(size_t scope) {
  std::lock_guard control(walkControlLock_);
  stopWalkLocked(scope);
  std::unique_lock indexes(indexLock_);
  std::lock_guard lock(stateLock_);
  ScopeState& state = states_[scope];
  state.index = std::make_unique<NameIndex>(definitions_[scope].path);
  state.previous.reset();
  state.indexed = false;
  state.lastIndexedAt.reset();
  state.lastWalkSeconds.reset();
  state.changedDuringWalk.clear();
  state.unread.clear();
  state.unwatched = UnwatchedFolders();
  walksChanged_.notify_all();
}

void IndexStore::setEnabled(size_t scope, bool enabled, bool walkNow) {
  {
    std::lock_guard lock(stateLock_);
    // The flag is set first: `startWalk` checks it under walkControlLock_, so a walk that got past
    // the check earlier is stopped by `dropIndex`, and a later one does not begin.
    states_[scope].setup.enabled = enabled;
  }
  if (!enabled) {
    dropIndex(scope);
  } else if (walkNow) {
    startWalk(scope, false);
  }
}

void IndexStore::setWatched(size_t scope, bool watched) {
  std::lock_guard lock(stateLock_);
  states_[scope].setup.watched = watched;
}

// Unlike turning a scope off, this keeps its index. Only a running walk is cancelled, and
// `startWalk` and `restore` refuse the scope until it is mounted again.
void IndexStore::setMounted(size_t scope, bool mounted) {
  {
    std::lock_guard lock(stateLock_);
    states_[scope].setup.mounted = mounted;
  }
  if (!mounted) cancelWalks({scope});
}

bool IndexStore::mounted(size_t scope) const {
  std::lock_guard lock(stateLock_);
  return states_[scope].setup.mounted;
}

bool IndexStore::enabled(size_t scope) const {
  std::lock_guard lock(stateLock_);
  return states_[scope].setup.enabled;
}

bool IndexStore::indexed(size_t scope) const {
  std::lock_guard lock(stateLock_);
  return states_[scope].indexed;
}

// Takes indexLock_ and not stateLock_, because a refresh changes the contents of an index under
// indexLock_ alone.
int64_t IndexStore::entryCount(size_t scope) const {
  std::shared_lock indexes(indexLock_);
  return static_cast<int64_t>(states_[scope].index->count());
}

int64_t IndexStore::walkProgress(size_t scope) const {
  std::lock_guard lock(stateLock_);
  const ScopeState& state = states_[scope];
  // The counter of the last walk stays in place after it ends, hence the test of `walking`.
  return state.walking && state.progress ? state.progress->load() : 0;
}

std::vector<size_t> IndexStore::defaultSearchScopes() const {
  std::lock_guard lock(stateLock_);
  std::vector<size_t> scopes;
  for (size_t i = 0; i < definitions_.size(); ++i) {
    if (definitions_[i].kind != ScopeKind::everything && states_[i].setup.enabled) {
      scopes.push_back(i);
    }
  }
  return scopes;
}

// Gives nothing during a walk or before the scope has an index. The shared lock spans the check
// and the encoding, so the index cannot change between them; stateLock_ is let go early so that
// state queries need not wait for the encoding.
std::optional<std::string> IndexStore::savedForm(size_t scope) const {
  std::shared_lock indexes(indexLock_);
  {
    std::lock_guard lock(stateLock_);
    if (!states_[scope].indexed || states_[scope].walking) return std::nullopt;
  }
  return encodeSavedIndex(*states_[scope].index);
}

// Returns false, and the index passed in is discarded, when a walk runs or the scope is off or not
// mounted. The folders are offered to `onFolder` only after the swap and with no lock held, so
// searches can use the restored index meanwhile.
bool IndexStore::restore(size_t scope, std::unique_ptr<NameIndex> index, double indexedAt) {
  WalkSetup setup;
  {
    std::lock_guard control(walkControlLock_);
    std::unique_lock indexes(indexLock_);
    std::lock_guard lock(stateLock_);
    ScopeState& state = states_[scope];
    if (state.walking || !state.setup.enabled || !state.setup.mounted) return false;
    state.index = std::move(index);
    state.previous.reset();
    state.indexed = true;
    state.lastIndexedAt = indexedAt;
    setup = walkSetupLocked(scope);
  }
  if (!options_.onFolder || !setup.watched) return true;
  // Watch as a walk would: every folder the rules let the walk into.
  std::vector<std::string> folders{setup.path};
  {
    std::shared_lock indexes(indexLock_);
    const NameIndex& restored = *states_[scope].index;
    // Not every slot holds a live entry, so the ids run up to `slotCount` and dead ones are passed
    // over. The scope's own folder is already in the list.
    for (EntryId id = 1; id < restored.slotCount(); ++id) {
      if (!restored.isLive(id) || !restored.isDir(id)) continue;
      // An entry is there only when the walk went into its folder; whether it went into this
      // one too is for the rules to say.
      std::string path = restored.path(id);
      if (!setup.rules->skipsInside(path, restored.name(id))) folders.push_back(std::move(path));
    }
  }
  UnwatchedFolders unwatched;
  for (const std::string& folder : folders) {
    if (!options_.onFolder(folder)) unwatched.add(folder);
  }
  std::lock_guard lock(stateLock_);
  states_[scope].unwatched = std::move(unwatched);
  return true;
}

// Copies what a walk or refresh needs, so that it can go on without stateLock_, which the caller
// holds here. A scope's own rules take the place of the shared ones and are not combined with
// them.
IndexStore::WalkSetup IndexStore::walkSetupLocked(size_t scope) const {
  const ScopeState& state = states_[scope];
  WalkSetup setup;
  setup.path = definitions_[scope].path;
  setup.rules = state.setup.ownRules ? state.setup.ownRules : rules();
  setup.watched = state.setup.watched;
  return setup;
}

// A whole-disk scope that is neither indexed nor being walked is left out: it has no content to
// keep current, and its first walk will read the disk as it is then.
std::vector<size_t> IndexStore::everythingScopesLocked() const {
  std::vector<size_t> scopes;
  for (size_t i = 0; i < definitions_.size(); ++i) {
    if (definitions_[i].kind == ScopeKind::everything && states_[i].setup.enabled &&
        (states_[i].indexed || states_[i].walking)) {
      scopes.push_back(i);
    }
  }
  return scopes;
}

// The first match in scope order wins, by raw value or by name. Whole-disk scopes cannot be found
// this way.
std::optional<size_t> IndexStore::scopeNamed(std::string_view name) const {
  std::lock_guard lock(stateLock_);
  for (size_t i = 0; i < definitions_.size(); ++i) {
    if (definitions_[i].kind == ScopeKind::everything) continue;
    if (equalsIgnoringAsciiCase(definitions_[i].rawValue, name) ||
        equalsIgnoringAsciiCase(definitions_[i].name, name)) {
      return i;
    }
  }
  return std::nullopt;
}

// With scopes /home/me and /home/me/Code, the path /home/me/Code/a.c goes to the second, whose
// path is longer. Whole-disk scopes are passed over, which is why `refresh` deals with them
// separately.
std::optional<size_t> IndexStore::scopeHolding(std::string_view path) const {
  std::lock_guard lock(stateLock_);
  std::optional<size_t> best;
  for (size_t i = 0; i < definitions_.size(); ++i) {
    if (definitions_[i].kind == ScopeKind::everything) continue;
    if (isWithin(path, definitions_[i].path) &&
        (!best || definitions_[i].path.size() > definitions_[*best].path.size())) {
      best = i;
    }
  }
  return best;
}

// Stops any walk of the scope and starts a new one; does nothing when the scope is off or not
// mounted. Without `rebuild` the old index stays searchable until the new one is ready, with it
// searches find an empty index meanwhile.
void IndexStore::startWalk(size_t scope, bool rebuild) {
  std::lock_guard control(walkControlLock_);
  {
    std::lock_guard lock(stateLock_);
    if (!states_[scope].setup.enabled || !states_[scope].setup.mounted) return;
  }
  stopWalkLocked(scope);

  if (rebuild) {
    std::unique_lock indexes(indexLock_);
    std::lock_guard lock(stateLock_);
    ScopeState& state = states_[scope];
    // Put aside so that a cancelled rebuild can be undone. If an index is already put aside it is
    // kept, because the current one would then be the empty index that took its place.
    if (!state.previous) state.previous = std::move(state.index);
    state.index = std::make_unique<NameIndex>(definitions_[scope].path);
  }
  std::lock_guard lock(stateLock_);
  ScopeState& state = states_[scope];
  state.cancel = std::make_shared<std::atomic<bool>>(false);
  state.progress = std::make_shared<std::atomic<int64_t>>(0);
  state.walking = true;
  uint64_t generation = ++state.walkGeneration;
  // stateLock_ is held while the thread starts, so the walk cannot publish a result before these
  // fields are set. Assigning to a std::thread that is still joinable would end the process, so
  // `stopWalkLocked` must have run before.
  state.walker = std::thread(&IndexStore::runWalk, this, scope, walkSetupLocked(scope), generation,
                             state.cancel, state.progress, rebuild);
  walksChanged_.notify_all();
}

// Reads a folder tree into an index of its own and takes none of the store's locks, so searches go
// on meanwhile. A null `index` in the result means that the walk was cancelled. `cancel` and
// `progress` are null for the walk of a single new folder, which therefore runs to its end.
IndexStore::Walked IndexStore::walkFolder(const WalkSetup& setup, const std::string& path,
                                          const std::atomic<bool>* cancel,
                                          std::atomic<int64_t>* progress) const {
  Walked walked;
  auto index = std::make_unique<NameIndex>(path);
  WalkOptions walk;
  walk.lister = options_.lister;
  walk.threads = options_.walkThreads;
  walk.rules = setup.rules.get();
  if (setup.watched && options_.onFolder) {
    walk.onFolder = [this, &walked](const std::string& folder) {
      if (!options_.onFolder(folder)) walked.unwatched.add(folder);
    };
  }
  walk.cancel = cancel;
  walk.progress = progress;
  WalkResult result = walkInto(*index, index->root(), path, walk);
  if (result.cancelled) return walked;
  walked.unread = std::move(result.unread);
  index->shrinkToFit();
  walked.index = std::move(index);
  return walked;
}

// Walks without locks, publishes under both, frees the leftovers and then works off the queued
// changes. A cancelled walk goes through the last steps too, so that `walking` is cleared and
// waiting threads wake up.
void IndexStore::runWalk(size_t scope, WalkSetup setup, uint64_t generation,
                         std::shared_ptr<std::atomic<bool>> cancel,
                         std::shared_ptr<std::atomic<int64_t>> progress, bool rebuild) {
  double started = monotonicSeconds();
  Walked fresh = walkFolder(setup, setup.path, cancel.get(), progress.get());
  // Looked at after the walk: a folder deleted meanwhile walks as an empty one.
  const bool gone = fresh.index && !isFolder(setup.path);
  bool current = false;
  {
    std::unique_lock indexes(indexLock_);
    std::lock_guard lock(stateLock_);
    ScopeState& state = states_[scope];
    // A result that no longer belongs to the scope's latest walk is thrown away.
    if (state.walkGeneration == generation) {
      current = true;
      // Without a new index the walk was cancelled: an ordinary walk then leaves the old index
      // where it is, and a rebuild gets back the one it put aside.
      if (fresh.index) {
        state.index = gone ? std::make_unique<NameIndex>(setup.path) : std::move(fresh.index);
        state.unwatched = std::move(fresh.unwatched);
        // Only a folder scope can be missing. A walk that finds the folder there clears the flag.
        state.missing = gone && definitions_[scope].kind == ScopeKind::folder;
        state.previous.reset();
        state.indexed = true;
        state.lastIndexedAt = platform::wallClockSeconds();
        // Measured on the steady clock, unlike the time above, so that setting the system clock
        // cannot distort the duration.
        state.lastWalkSeconds = monotonicSeconds() - started;
        state.unread = std::move(fresh.unread);
      } else if (rebuild && state.previous) {
        state.index = std::move(state.previous);
      }
    }
  }
  // The index replaced (or the one left unfinished) and the walk's buffers are freed by now,
  // mostly in the arenas of the walk's threads, which would otherwise keep them.
  fresh = Walked();
  platform::returnFreedMemory();
  // The changes that came during the walk go in before the walk counts as over, so that whoever
  // waits for it finds them; those that come meanwhile are still queued, and taken in turn.
  while (current) {
    std::vector<std::string> changedMeanwhile;
    {
      std::lock_guard lock(stateLock_);
      ScopeState& state = states_[scope];
      changedMeanwhile.swap(state.changedDuringWalk);
      // The empty queue is seen and `walking` cleared under one hold of stateLock_. `refresh`
      // tests `walking` under the same lock, so a change is either queued before this point or
      // applied directly after it, and none falls in between.
      if (changedMeanwhile.empty()) {
        state.walking = false;
        state.walkEndedAt = monotonicSeconds();
        ++walksEnded_;
        break;
      }
    }
    for (const std::string& path : changedMeanwhile) {
      // Taken for each path anew, so that other refreshes can have a turn between two queued ones.
      // The setup is also read afresh, because the rules may have been replaced since the walk
      // began.
      std::lock_guard serial(refreshLock_);
      WalkSetup now;
      {
        std::lock_guard lock(stateLock_);
        now = walkSetupLocked(scope);
      }
      if (now.rules->excludes(path)) continue;
      refreshLocked(scope, now, path, false);
    }
  }
  std::lock_guard lock(stateLock_);
  walksChanged_.notify_all();
}

// Returns how many of the given scopes were being walked. walkControlLock_ is held during the
// joins, so no new walk starts before the old ones are over. The caller must not hold
// refreshLock_, which a walker may need for its queued changes.
size_t IndexStore::cancelWalks(const std::vector<size_t>& scopes) {
  std::lock_guard control(walkControlLock_);
  std::vector<std::thread> walkers;
  size_t cancelled = 0;
  {
    std::lock_guard lock(stateLock_);
    for (size_t scope : scopes) {
      ScopeState& state = states_[scope];
      if (!state.walking) continue;
      ++cancelled;
      state.cancel->store(true);
      if (state.walker.joinable()) walkers.push_back(std::move(state.walker));
    }
  }
  for (auto& walker : walkers) walker.join();
  return cancelled;
}

bool IndexStore::walking(size_t scope) const {
  std::lock_guard lock(stateLock_);
  return states_[scope].walking;
}

// Cancelled walks count too, as they pass through the same end of `runWalk`.
uint64_t IndexStore::walksEnded() const {
  std::lock_guard lock(stateLock_);
  return walksEnded_;
}

bool IndexStore::anyWalking() const {
  std::lock_guard lock(stateLock_);
  for (const ScopeState& state : states_) {
    if (state.walking) return true;
  }
  return false;
}

// Returns false when the time runs out with the walk still going, and true at once when none runs.
bool IndexStore::waitForWalk(size_t scope, double seconds) const {
  std::unique_lock lock(stateLock_);
  return walksChanged_.wait_for(lock, std::chrono::duration<double>(seconds),
                                [&] { return !states_[scope].walking; });
}

void IndexStore::waitForWalks() const {
  std::unique_lock lock(stateLock_);
  // Looks at all scopes again on each wake-up, so a walk that starts during the wait is waited for
  // as well.
  walksChanged_.wait(lock, [&] {
    for (const ScopeState& state : states_) {
      if (state.walking) return false;
    }
    return true;
  });
}

// An index's position in the list is its scope's number. The pointers hold only during `read`,
// which runs under the shared indexLock_ and so must not call anything that takes it exclusively,
// such as `removePath`.
void IndexStore::readIndexes(
    const std::function<void(const std::vector<const NameIndex*>&)>& read) const {
  std::shared_lock lock(indexLock_);
  std::vector<const NameIndex*> indexes;
  for (const ScopeState& state : states_) indexes.push_back(state.index.get());
  read(indexes);
}

int64_t IndexStore::entryCount() const {
  std::shared_lock indexes(indexLock_);
  std::lock_guard lock(stateLock_);
  int64_t total = 0;
  for (size_t i = 0; i < states_.size(); ++i) {
    // The whole-disk index would count the files of the folder scopes a second time.
    if (definitions_[i].kind != ScopeKind::everything) {
      total += static_cast<int64_t>(states_[i].index->count());
    }
  }
  return total;
}

size_t IndexStore::memoryBytes() const {
  std::shared_lock indexes(indexLock_);
  size_t total = 0;
  for (const ScopeState& state : states_) total += state.index->memoryBytes();
  return total;
}

// Callers release indexLock_ first, so that `onChange` may read the indexes.
void IndexStore::recordChange(const std::string& path, Change::Kind kind, bool isDir) {
  changes_.record(Change{platform::wallClockSeconds(), path, kind, isDir});
  if (options_.onChange) options_.onChange(path, kind, isDir);
}

// Returns nothing when the path lies in no folder scope, is a scope's own folder, is excluded by
// the rules, or is queued behind a walk. `force` gets past the watched setting and the rules, but
// not past a scope that is turned off.
std::optional<Change::Kind> IndexStore::refresh(const std::string& path, bool force) {
  auto scope = scopeHolding(path);
  if (scope && path == this->scope(*scope).path && this->scope(*scope).kind == ScopeKind::folder &&
      !isFolder(path)) {
    // Done before refreshLock_ is taken: this joins the scope's walker, which may itself be
    // waiting for that lock.
    markMissing(*scope);
  }
  // The whole-disk index sees the change too, by its own rules; what it does is not reported.
  std::vector<std::pair<size_t, WalkSetup>> wholeDisk;
  std::optional<WalkSetup> setup;
  {
    std::lock_guard lock(stateLock_);
    for (size_t everything : everythingScopesLocked()) {
      if (!isWithin(path, definitions_[everything].path)) continue;
      // The walk may have read the folder before this change and will replace the whole index when
      // it ends, so an update made now would be lost. The path is queued instead.
      if (states_[everything].walking) {
        states_[everything].changedDuringWalk.push_back(path);
      } else {
        wholeDisk.emplace_back(everything, walkSetupLocked(everything));
      }
    }
    if (scope && path != definitions_[*scope].path && states_[*scope].setup.enabled &&
        (states_[*scope].setup.watched || force)) {
      if (states_[*scope].walking) {
        states_[*scope].changedDuringWalk.push_back(path);
      } else {
        setup = walkSetupLocked(*scope);
      }
    }
  }
  // Refreshes go one at a time, because `refreshLocked` lets go of indexLock_ between looking an
  // entry up and putting it in.
  std::lock_guard serial(refreshLock_);
  for (const auto& [everything, everythingSetup] : wholeDisk) {
    if (!everythingSetup.rules->excludes(path))
      refreshLocked(everything, everythingSetup, path, false);
  }
  if (!setup || (!force && setup->rules->excludes(path))) return std::nullopt;
  return refreshLocked(*scope, *setup, path, force);
}

// Holds the path on disk against its entry: gone from disk means remove, the same kind means
// update, anything else means add. The caller holds refreshLock_, while indexLock_ is taken only
// for the short steps between the disk reads.
std::optional<Change::Kind> IndexStore::refreshLocked(size_t scopeIndex, const WalkSetup& setup,
                                                      const std::string& path, bool force) {
  const size_t* scope = &scopeIndex;
  // This is also where the recursion for unknown parents ends, at the scope's own folder.
  if (path == setup.path || !isWithin(path, setup.path)) return std::nullopt;

  platform::FileFacts facts;
  bool exists = platform::factsOf(path, facts) == 0;
  bool isDir = exists && facts.isDir();
  std::string name(platform::lastName(path));
  std::string parent = parentOf(path);
  // The disk is read before the lock: the entry's labels, and, for an entry that went, the folder
  // above, whose times its going changed.
  EntryLabels labels = exists ? labelsAt(path) : EntryLabels{};
  platform::FileFacts parentFacts;
  bool parentSeen = !exists && platform::factsOf(parent, parentFacts) == 0;
  {
    std::unique_lock indexes(indexLock_);
    NameIndex& index = *states_[*scope].index;
    EntryId id = index.find(path);
    if (!exists) {
      // It came and went before it was ever indexed, so there is nothing to report.
      if (id == kNoEntry) return std::nullopt;
      bool wasDir = index.isDir(id);
      EntryId parentId = index.parent(id);
      index.remove(id);
      if (parentSeen) index.setFacts(parentId, entryFacts(parentFacts));
      indexes.unlock();
      if (wasDir) forgetUnwatched(*scope, path);
      recordChange(path, Change::Kind::removed, wasDir);
      return Change::Kind::removed;
    }
    if (id != kNoEntry && index.isDir(id) == isDir) {
      // There already: written, touched, its mode or attributes changed. A folder changes
      // nothing a user would call a change of its own, a file counts as modified.
      index.setFacts(id, entryFacts(facts));
      // Empty labels are written too when the entry has some, or labels taken off on disk would
      // stay in the index.
      if (!labels.empty() || index.hasLabels(id)) index.setLabels(id, std::move(labels));
      indexes.unlock();
      if (!isDir) recordChange(path, Change::Kind::modified, false);
      return isDir ? std::nullopt : std::optional(Change::Kind::modified);
    }
    if (id != kNoEntry) index.remove(id);  // a file became a folder, or the reverse
  }

  // The folder above must be in the index first; it may be new too.
  {
    std::shared_lock indexes(indexLock_);
    bool parentKnown = states_[*scope].index->find(parent) != kNoEntry;
    indexes.unlock();
    // For /s/a/b/c.txt in scope /s, with a and b both new, this climbs to a, whose walk reads what
    // is below it, and comes back down through b. The path itself may thus be indexed already when
    // its turn comes.
    if (!parentKnown) refreshLocked(scopeIndex, setup, parent, force);
  }
  // A new folder is walked without the lock, then put in place in one step.
  Walked below;
  // A folder that the rules skip still gets its own entry, but nothing inside it unless forced.
  // `below.index` then stays null and nothing is grafted.
  if (isDir && (force || !setup.rules->skipsInside(path, name))) {
    below = walkFolder(setup, path, nullptr, nullptr);
  }
  // For an entry that exists, the parent is read only here, after the walk, so that its latest
  // times go into the index.
  parentSeen = platform::factsOf(parent, parentFacts) == 0;
  {
    // What the walk of this folder could not read replaces what earlier walks could not.
    std::lock_guard lock(stateLock_);
    std::vector<UnreadFolder>& known = states_[*scope].unread;
    std::erase_if(known, [&](const UnreadFolder& folder) { return isWithin(folder.path, path); });
    known.insert(known.end(), below.unread.begin(), below.unread.end());
  }
  {
    std::unique_lock indexes(indexLock_);
    NameIndex& index = *states_[*scope].index;
    EntryId parentId = index.find(parent);
    // indexLock_ was free during the walk, so the parent may have gone since. There is then no
    // place for the entry, and no change is recorded.
    if (parentId == kNoEntry || !index.isDir(parentId)) return std::nullopt;
    EntryId id = index.findChild(parentId, name);
    // The walk of a new parent may have just added this entry. It is replaced, so that the name is
    // not there twice.
    if (id != kNoEntry) index.remove(id);
    id = index.addChild(parentId, name, isDir);
    if (id != kNoEntry) {
      index.setFacts(id, entryFacts(facts));
      if (!labels.empty()) index.setLabels(id, std::move(labels));
      if (below.index) index.graft(id, *below.index);
    }
    if (parentSeen) index.setFacts(parentId, entryFacts(parentFacts));
    std::lock_guard lock(stateLock_);
    // The old records go before the new ones are merged in, or a folder that is followed by now
    // would still be listed as unwatched.
    states_[*scope].unwatched.removeBelow(path);
    states_[*scope].unwatched.merge(std::move(below.unwatched));
  }
  recordChange(path, Change::Kind::created, isDir);
  return Change::Kind::created;
}

void IndexStore::rescan(const std::string& path) {
  auto scope = scopeHolding(path);
  if (!scope) return;
  // Nothing there is to walk: the refresh takes it out, and says so in the changes.
  const bool there = isFolder(path);
  // `refreshLocked` does not handle a scope's own folder, so it takes a walk of the whole scope.
  if (path == this->scope(*scope).path) {
    if (there) {
      startWalk(*scope, false);
    } else {
      refresh(path);
    }
    return;
  }
  // With its entry still in the index, the folder would only get new facts and nobody would look
  // inside. Taking it out first makes `refresh` treat it as new and walk it.
  if (there) removePath(path);
  refresh(path);
}

// Returns the count that the index gives for the removal, or 0 for a path that is not indexed,
// lies in no folder scope or is a scope's own folder. It records no change.
size_t IndexStore::removePath(const std::string& path) {
  auto scope = scopeHolding(path);
  if (!scope || path == this->scope(*scope).path) return 0;
  size_t removed = 0;
  {
    std::unique_lock indexes(indexLock_);
    NameIndex& index = *states_[*scope].index;
    EntryId id = index.find(path);
    if (id == kNoEntry) return 0;
    removed = index.remove(id);
  }
  forgetUnwatched(*scope, path);
  return removed;
}

void IndexStore::forgetUnwatched(size_t scope, const std::string& path) {
  std::lock_guard lock(stateLock_);
  states_[scope].unwatched.removeBelow(path);
}

void IndexStore::markMissing(size_t scope) {
  // The walk has to be over first, since one that ended later would put its own index in and set
  // the flag again by its own findings.
  cancelWalks({scope});
  std::string path;
  {
    std::unique_lock indexes(indexLock_);
    std::lock_guard lock(stateLock_);
    ScopeState& state = states_[scope];
    // The loss is already known; leaving here keeps each further refresh from recording the
    // removal again.
    if (state.missing) return;
    path = definitions_[scope].path;
    state.index = std::make_unique<NameIndex>(path);
    state.previous.reset();
    state.unwatched = UnwatchedFolders();
    state.missing = true;
  }
  recordChange(path, Change::Kind::removed, true);
}

bool IndexStore::missing(size_t scope) const {
  std::lock_guard lock(stateLock_);
  return states_[scope].missing;
}

std::vector<std::string> IndexStore::missingFolders() const {
  std::lock_guard lock(stateLock_);
  std::vector<std::string> folders;
  for (size_t i = 0; i < states_.size(); ++i) {
    if (states_[i].missing && states_[i].setup.enabled) folders.push_back(definitions_[i].path);
  }
  return folders;
}

void IndexStore::walkReturnedScopes() {
  std::vector<size_t> returned;
  {
    std::lock_guard lock(stateLock_);
    for (size_t i = 0; i < states_.size(); ++i) {
      if (!states_[i].missing || !isFolder(definitions_[i].path)) continue;
      // Cleared before the walk begins, so that `runWalk` can set it again if the folder
      // disappears meanwhile. The walks start after this block because `startWalk` takes
      // stateLock_ itself.
      states_[i].missing = false;
      returned.push_back(i);
    }
  }
  for (size_t scope : returned) startWalk(scope, false);
}

size_t IndexStore::unwatchedCount() const {
  std::lock_guard lock(stateLock_);
  size_t count = 0;
  for (const ScopeState& state : states_) {
    if (state.setup.enabled) count += state.unwatched.count();
  }
  return count;
}

std::vector<std::string> IndexStore::unwatchedFolders() const {
  std::lock_guard lock(stateLock_);
  std::vector<std::string> folders;
  for (const ScopeState& state : states_) {
    if (!state.setup.enabled) continue;
    for (std::string& folder : state.unwatched.listed()) {
      // The bound is for all scopes together, so the list can be shorter than `unwatchedCount`
      // says.
      if (folders.size() == UnwatchedFolders::kMostListed) return folders;
      folders.push_back(std::move(folder));
    }
  }
  return folders;
}

bool IndexStore::contains(const std::string& path) const {
  auto scope = scopeHolding(path);
  if (!scope) return false;
  // `scopeHolding` has let go of stateLock_ by now, which keeps to the lock order.
  std::shared_lock indexes(indexLock_);
  return states_[*scope].index->find(path) != kNoEntry;
}

std::vector<link::VantleScopeStatus> IndexStore::scopeStatuses(bool report) {
  std::vector<link::VantleScopeStatus> statuses;
  size_t count = 0;
  {
    std::lock_guard lock(stateLock_);
    count = definitions_.size();
  }
  for (size_t i = 0; i < count; ++i) {
    if (scope(i).kind == ScopeKind::folder) statuses.push_back(scopeStatus(i, report));
  }
  return statuses;
}

link::VantleScopeStatus IndexStore::scopeStatus(size_t i, bool report) {
  std::shared_lock indexes(indexLock_);
  std::lock_guard lock(stateLock_);
  double now = monotonicSeconds();
  {
    ScopeState& state = states_[i];
    link::VantleScopeStatus status;
    status.name = definitions_[i].name;
    status.rawValue = definitions_[i].rawValue;
    status.enabled = state.setup.enabled;
    status.indexed = state.indexed;
    status.count = static_cast<int64_t>(state.index->count());
    status.lastIndexedAt = state.lastIndexedAt;
    // A walk can begin and end between two status calls, so it is still shown once afterwards.
    // With `walkGeneration` 3, `shownGeneration` 2 and a walk that ended 0.5 seconds ago, a limit
    // of 2 seconds makes `indexing` true; a reporting call then sets `shownGeneration` to 3 and
    // the next one gives false.
    bool unseen = !state.walking && state.walkGeneration > state.shownGeneration &&
                  now - state.walkEndedAt < options_.unseenWalkReportSeconds;
    status.indexing = state.walking || unseen;
    if (state.walking) {
      status.operation = "walking " + definitions_[i].path;
      status.operationCount = state.progress ? state.progress->load() : 0;
    }
    // Only a call with `report` uses up that one showing, so other callers can look without hiding
    // the walk.
    if (report && status.indexing) state.shownGeneration = state.walkGeneration;
    return status;
  }
}

std::optional<double> IndexStore::lastWalkSeconds(size_t scope) const {
  std::lock_guard lock(stateLock_);
  return states_[scope].lastWalkSeconds;
}

std::vector<UnreadFolder> IndexStore::unreadFolders(size_t scope) const {
  std::lock_guard lock(stateLock_);
  return states_[scope].unread;
}

// Tries folders again whose listing failed for a passing reason, and returns how many it tried.
// They are taken off the unread lists first and `refreshLocked` puts back those that fail again,
// which is what `stillShort` looks for.
size_t IndexStore::readUnreadFolders() {
  std::vector<std::pair<size_t, UnreadFolder>> again;
  // Whether reading that folder again failed for a passing reason once more.
  auto stillShort = [&](const std::pair<size_t, UnreadFolder>& folder) {
    std::lock_guard lock(stateLock_);
    const std::vector<UnreadFolder>& unread = states_[folder.first].unread;
    return std::any_of(unread.begin(), unread.end(), [&](const UnreadFolder& known) {
      return known.path == folder.second.path && platform::isPassingListingError(known.error);
    });
  };
  {
    std::lock_guard lock(stateLock_);
    for (size_t scope = 0; scope < states_.size(); ++scope) {
      ScopeState& state = states_[scope];
      // A running walk reads them anyway, and says afresh what it could not.
      if (state.walking || !state.setup.enabled || !state.setup.mounted) continue;
      std::erase_if(state.unread, [&](const UnreadFolder& folder) {
        // Folders with a lasting error stay on the list and are not tried again here.
        if (!platform::isPassingListingError(folder.error)) return false;
        again.emplace_back(scope, folder);
        return true;
      });
    }
  }
  size_t tried = 0;
  for (const auto& [scope, folder] : again) {
    const std::string& path = folder.path;
    // With A, B and C waiting and A failing again, B and C go back on their lists untried and the
    // result is 1.
    if (tried > 0 && stillShort(again[tried - 1])) {
      // The shortage goes on: the others wait for the next round rather than each failing again.
      std::lock_guard lock(stateLock_);
      for (size_t i = tried; i < again.size(); ++i) {
        states_[again[i].first].unread.push_back(again[i].second);
      }
      break;
    }
    ++tried;
    WalkSetup setup;
    {
      std::lock_guard lock(stateLock_);
      setup = walkSetupLocked(scope);
    }
    // The scope's own folder cannot be refreshed as an entry, so the whole scope is walked. This
    // happens before refreshLock_ is taken, since `startWalk` may join a walker that needs it.
    if (path == setup.path) {
      startWalk(scope, false);
      continue;
    }
    std::lock_guard serial(refreshLock_);
    {
      std::unique_lock indexes(indexLock_);
      NameIndex& index = *states_[scope].index;
      // `refreshLocked` walks a folder only when it has no entry of that kind yet, so the one left
      // by the failed reading has to go first.
      if (EntryId id = index.find(path); id != kNoEntry) index.remove(id);
    }
    refreshLocked(scope, setup, path, false);
  }
  return tried;
}

}  // namespace vantle::app
