// The Everything index: its scope, its rules and its states.
#include "app/drives/everything_index.hpp"

#include "platform/mount_table.hpp"

namespace vantle::app {

IgnoreRules everythingRules(const std::string& mountTable) {
  // A rule keeps the walk out of what is inside a folder, so /proc itself is still found.
  std::vector<std::string> kept = {"/proc", "/sys", "/dev", "/run"};
  for (const platform::Mount& mount : platform::readMountTable(mountTable)) {
    if (mount.mountPoint == "/") continue;
    if (platform::isVirtualFileSystem(mount.type) || platform::isUserDrive(mount)) {
      kept.push_back(mount.mountPoint);
    }
  }
  return IgnoreRules({}, kept);
}

EverythingIndex::EverythingIndex(IndexStore& store, const std::string& root,
                                 const std::string& mountTable, bool enabled)
    : store_(store) {
  ScopeDefinition definition;
  definition.rawValue = "everything";
  definition.name = "Everything";
  definition.path = root;
  definition.kind = ScopeKind::everything;
  IndexStore::ScopeSetup setup;
  setup.ownRules = std::make_shared<const IgnoreRules>(everythingRules(mountTable));
  // Watching every folder of the disk would use up the watches the user's folders need.
  setup.watched = false;
  setup.enabled = enabled;
  scope_ = store_.addScope(std::move(definition), std::move(setup));
}

bool EverythingIndex::enabled() const { return store_.enabled(scope_); }

std::string EverythingIndex::state() const {
  if (!store_.enabled(scope_)) return "off";
  if (store_.walking(scope_)) return "indexing";
  return store_.indexed(scope_) ? "ready" : "unloaded";
}

int64_t EverythingIndex::count() const { return store_.entryCount(scope_); }

std::optional<int64_t> EverythingIndex::walked() const {
  if (!store_.walking(scope_)) return std::nullopt;
  return store_.walkProgress(scope_);
}

void EverythingIndex::setEnabled(bool enabled) {
  store_.setEnabled(scope_, enabled, /*walkNow=*/false);
}

void EverythingIndex::remove() { store_.dropIndex(scope_); }

bool EverythingIndex::startWalk() {
  if (!store_.enabled(scope_)) return false;
  store_.startWalk(scope_, false);
  return true;
}

std::optional<std::string> EverythingIndex::ready(double seconds) {
  if (!store_.enabled(scope_)) {
    return std::string("The Everything index is off; turn it on with: vantle everything on");
  }
  // An index walked before is searched as it is, also while a walk renews it.
  if (store_.indexed(scope_)) return std::nullopt;
  if (!store_.walking(scope_)) store_.startWalk(scope_, false);
  store_.waitForWalk(scope_, seconds);
  if (store_.indexed(scope_)) return std::nullopt;
  if (!store_.walking(scope_)) return std::string("The Everything index could not be built");
  return "The Everything index is still being built (" +
         std::to_string(store_.walkProgress(scope_)) +
         " entries so far); search again when `vantle status` shows it ready";
}

}  // namespace vantle::app
