// Saved indexes and the change journal at start.
#include "app/index/index_restore.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "app/index/saved_index.hpp"
#include "catchup/saved_state.hpp"
#include "link/change_journal.hpp"
#include "platform/atomic_file.hpp"
#include "platform/directory_listing.hpp"
#include "platform/event_flags.hpp"
#include "platform/system_identity.hpp"
#include "platform/text_file.hpp"

namespace vantle::app {

std::string savedIndexFolder(const std::string& cacheFolder) { return cacheFolder + "/indexes"; }

SavedIndexes saveIndexes(const IndexStore& store, const std::string& cacheFolder) {
  SavedIndexes saved;
  std::string folder = savedIndexFolder(cacheFolder);
  ::mkdir(cacheFolder.c_str(), 0700);
  ::mkdir(folder.c_str(), 0700);
  std::vector<ScopeDefinition> scopes = store.scopes();
  for (size_t i = 0; i < scopes.size(); ++i) {
    if (scopes[i].kind != ScopeKind::folder) continue;
    const std::string file = savedIndexFile(folder, scopes[i].rawValue);
    // An index with folders whose listing failed for want of descriptors or memory holds them
    // empty until they are read again: saved, it would start the next run with them empty and
    // nothing to tell. Its older saved index goes too, since the journal would bring that one up
    // to date only from this save on; the next start walks the scope.
    const std::vector<UnreadFolder> unread = store.unreadFolders(i);
    if (std::any_of(unread.begin(), unread.end(), [](const UnreadFolder& folder) {
          return platform::isPassingListingError(folder.error);
        })) {
      ::unlink(file.c_str());
      saved.failures.push_back("did not save the index of " + scopes[i].path + ": " +
                               std::to_string(unread.size()) +
                               " of its folders could not be read yet");
      continue;
    }
    auto bytes = store.savedForm(i);
    if (!bytes) continue;
    if (int error = platform::writeFileAtomically(file, *bytes); error != 0) {
      saved.failures.push_back("could not save the index of " + scopes[i].path + " in " + file +
                               ": " + std::strerror(error));
    } else {
      saved.scopes.push_back(i);
    }
  }
  return saved;
}

void removeUnfinishedSaves(const std::string& cacheFolder) {
  platform::removeUnfinishedWrites(cacheFolder, [](std::string_view target) {
    return target == "index-state.json" || target == "unwatched-folders.json";
  });
  platform::removeUnfinishedWrites(savedIndexFolder(cacheFolder), isSavedIndexFileName);
}

Restored restoreSavedIndexes(IndexStore& store, const std::string& cacheFolder,
                             const HistoryPosition& history) {
  Restored restored;
  auto state = platform::readOwnFile(cacheFolder + "/index-state.json");
  if (!state) {
    restored.why = "no saved index state";
    return restored;
  }
  catchup::HistoryIdentity identity{platform::currentSystem(), history.uuid, history.eventId};
  auto since = catchup::savedSince(*state, identity);
  if (!since) {
    restored.why = "the saved indexes belong to another system or file event history";
    return restored;
  }
  auto journal = link::readJournal(cacheFolder);
  if (!journal) {
    restored.why = "no change journal";
    return restored;
  }
  const link::JournalHeader& header = journal->header;
  if (header.lost || header.system != identity.system || header.fseventsUUID != history.uuid ||
      header.start > *since || header.end < *since) {
    restored.why = header.lost ? "the change journal lost track of the history"
                               : "the change journal does not cover the saved indexes";
    return restored;
  }

  std::string folder = savedIndexFolder(cacheFolder);
  std::vector<ScopeDefinition> scopes = store.scopes();
  for (size_t i = 0; i < scopes.size(); ++i) {
    if (scopes[i].kind != ScopeKind::folder || !store.enabled(i)) continue;
    std::string file = savedIndexFile(folder, scopes[i].rawValue);
    auto bytes = platform::readOwnFile(file);
    if (!bytes) continue;
    auto index = decodeSavedIndex(*bytes, scopes[i].path);
    struct stat info {};
    if (!index || ::stat(file.c_str(), &info) != 0) continue;
    if (store.restore(i, std::move(index), static_cast<double>(info.st_mtime))) {
      restored.scopes.push_back(i);
    }
  }
  if (restored.scopes.empty()) {
    restored.why = "no saved index to start from";
    return restored;
  }
  // The journal's paths, in any order: a refresh looks at what is on disk now, so the order of
  // the events that led there does not matter.
  for (const auto& [path, flags] : journal->changes) {
    // Must-scan: what is below the path changed in ways the history does not list.
    if (flags & platform::kEventMustScan) {
      store.rescan(std::string(path));
    } else {
      store.refresh(std::string(path));
    }
    ++restored.changesApplied;
  }
  return restored;
}

}  // namespace vantle::app
