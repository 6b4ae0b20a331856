// The files the app keeps for others: the server card that tells agents how to start the MCP
// server, and the saved index state that catch-up reads to know from which event of the file
// event history the indexes must be brought up to date. Also the preferences the app reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantle::app {

// The position of the file event history that `vantle-events current` reports.
struct HistoryPosition {
  std::string uuid;  // "" without a history
  uint64_t eventId = 0;
};

// Asks the `vantle-events` program beside the app (if there is one) where its history stands.
HistoryPosition currentHistoryPosition(const std::string& programFolder);

// index-state.json: each scope's event position, the system text and the history's identity.
std::string indexStateJson(const std::vector<std::string>& scopeNames,
                           const HistoryPosition& position, const std::string& system);
// unwatched-folders.json: the folders that live updates do not follow.
std::string unwatchedFoldersJson(const std::vector<std::string>& folders);
// mcp.json: the app's version, its program path and the command that serves MCP.
std::string serverCardJson(const std::string& version, const std::string& appPath,
                           const std::string& vantlePath);

// What the app reads from the preferences file. A missing, unreadable or malformed file gives
// the defaults; a key of the wrong type is ignored.
struct AppPreferences {
  std::optional<std::vector<std::string>> scopes;  // "scopes": folder paths
};
AppPreferences readPreferences(const std::string& file);

}  // namespace vantle::app
