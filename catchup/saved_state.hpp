// What the app saved about how far its indexes have followed the file system, read by catch-up:
// "index-state.json" (the event ID up to which each saved index is current, and the system and
// event history it was saved under) and "unwatched-folders.json" (the folders to leave out of a
// replay). Both live in the app's cache folder; catch-up only reads them, afresh on every call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle::catchup {

// The app's cache folder, where every file of catch-up lives.
std::string cacheDirectory();

// What ties saved positions to this machine: the system text, and the identity and current
// last event ID of the file event history.
struct HistoryIdentity {
  std::string system;
  std::string fseventsUUID;  // "" without a history
  uint64_t currentEventId = 0;
};

// This process's identity values (the system text and the history's identity are read once and
// kept; the current event ID is read afresh).
std::string currentFSEventsUUID();
uint64_t currentEventId();
HistoryIdentity currentIdentity();

// The event ID from which the history must be replayed, from the text of "index-state.json":
// the smallest saved ID between 1 and the current event ID, when the system and the history's
// identity match exactly; none when the text does not decode or nothing qualifies.
std::optional<uint64_t> savedSince(std::string_view stateText, const HistoryIdentity& identity);
// The folder paths of the text of "unwatched-folders.json", in order; empty when it does not
// decode.
std::vector<std::string> unwatchedFolders(std::string_view text);

// The same, read from the files in `folder` (default: the cache folder).
std::optional<uint64_t> loadSavedSince(const std::string& folder, const HistoryIdentity& identity);
std::optional<uint64_t> loadSavedSince();
std::vector<std::string> loadUnwatchedFolders(const std::string& folder);
std::vector<std::string> loadUnwatchedFolders();

// The modification time of "index-state.json" in seconds since 1970, or none.
std::optional<double> indexStateModified(const std::string& folder);
std::optional<double> indexStateModified();

}  // namespace vantle::catchup
