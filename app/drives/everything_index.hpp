// The Everything index: every file on the local disks, with none of the user's ignore rules, in a
// scope of its own that only searches asking for it read.
//
// It is walked on first use (the first Everything search, or a reindex of it), not at start: most
// sessions never need it. Its walk stays on the disks of this computer: it does not go into the
// kernel's virtual file systems nor onto the drives a user plugs in or mounts, which have indexes
// of their own. It follows live changes where the folders are watched for the other scopes; the
// rest of the disk is brought up to date by walking it again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/index/index_store.hpp"

namespace vantle::app {

// The rules of its walk: only the mount points of virtual file systems and user drives in the
// mount table, and the kernel's own folders, are kept out.
IgnoreRules everythingRules(const std::string& mountTable);

class EverythingIndex {
 public:
  // Adds the scope of `root` ("/" but for trials) to the store, on or off as the preferences
  // say; nothing is walked yet.
  EverythingIndex(IndexStore& store, const std::string& root, const std::string& mountTable,
                  bool enabled);

  size_t scope() const { return scope_; }
  bool enabled() const;

  // "off", "unloaded" (on, never walked or deleted), "indexing" or "ready".
  std::string state() const;
  int64_t count() const;
  // Entries the running walk has seen, or nothing when none runs.
  std::optional<int64_t> walked() const;

  // Turns it on (walking nothing) or off (stopping its walk and unloading it).
  void setEnabled(bool enabled);
  // Unloads it, leaving the switch as it is: the next use walks it again.
  void remove();
  // Starts a walk. False when it is off.
  bool startWalk();
  // Makes sure it can be searched: walks it when it has not been, then waits up to `seconds` for
  // the walk. The text says why it cannot be searched now; none when it can.
  std::optional<std::string> ready(double seconds);

 private:
  IndexStore& store_;
  size_t scope_;
};

}  // namespace vantle::app
