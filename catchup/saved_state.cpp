// What the app saved about how far its indexes have followed the file system.
#include "catchup/saved_state.hpp"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "platform/event_history.hpp"
#include "platform/system_identity.hpp"
#include "platform/text_file.hpp"
#include "platform/user_folders.hpp"

namespace vantle::catchup {
namespace {

using Json = nlohmann::json;

constexpr const char* kIndexStateFile = "/index-state.json";
constexpr const char* kUnwatchedFile = "/unwatched-folders.json";

// The file's bytes, or "" when it cannot be read (a FIFO or a device in its place included):
// every failure here means "nothing saved". The JSON decoder refuses what is not UTF-8.
std::string readOrEmpty(const std::string& path) {
  return platform::readOwnFile(path).value_or("");
}

std::optional<Json> decodeObject(std::string_view text) {
  Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!value.is_object()) return std::nullopt;
  return value;
}

}  // namespace

std::string cacheDirectory() { return platform::appCacheDirectory(); }

std::string currentFSEventsUUID() {
  static const std::string uuid =
      platform::readHistoryPosition(platform::eventHistoryFolder()).uuid;
  return uuid;
}

uint64_t currentEventId() {
  return platform::readHistoryPosition(platform::eventHistoryFolder()).lastEventId;
}

HistoryIdentity currentIdentity() {
  return {platform::currentSystem(), currentFSEventsUUID(), currentEventId()};
}

std::optional<uint64_t> savedSince(std::string_view stateText, const HistoryIdentity& identity) {
  std::optional<Json> state = decodeObject(stateText);
  if (!state) return std::nullopt;
  auto eventIds = state->find("eventIDs");
  auto system = state->find("system");
  auto uuid = state->find("fseventsUUID");
  if (eventIds == state->end() || !eventIds->is_object() || system == state->end() ||
      !system->is_string() || uuid == state->end() || !uuid->is_string()) {
    return std::nullopt;
  }
  // Every value must be an unsigned 64-bit integer, or the whole file is unreadable.
  for (const Json& id : *eventIds) {
    if (!id.is_number_unsigned()) return std::nullopt;
  }
  if (system->get_ref<const std::string&>() != identity.system ||
      uuid->get_ref<const std::string&>() != identity.fseventsUUID) {
    return std::nullopt;
  }
  // 0 is an index never saved; an ID past the history's last cannot be replayed. The oldest
  // position left is where the replay must start so that every index is covered.
  std::optional<uint64_t> since;
  for (const Json& value : *eventIds) {
    uint64_t id = value.get<uint64_t>();
    if (id >= 1 && id <= identity.currentEventId && (!since || id < *since)) since = id;
  }
  return since;
}

std::vector<std::string> unwatchedFolders(std::string_view text) {
  std::optional<Json> record = decodeObject(text);
  if (!record) return {};
  auto folders = record->find("folders");
  if (folders == record->end() || !folders->is_array()) return {};
  std::vector<std::string> paths;
  for (const Json& folder : *folders) {
    if (!folder.is_object()) return {};
    auto path = folder.find("path");
    if (path == folder.end() || !path->is_string()) return {};
    paths.push_back(path->get<std::string>());
  }
  return paths;
}

std::optional<uint64_t> loadSavedSince(const std::string& folder, const HistoryIdentity& identity) {
  return savedSince(readOrEmpty(folder + kIndexStateFile), identity);
}

std::optional<uint64_t> loadSavedSince() {
  return loadSavedSince(cacheDirectory(), currentIdentity());
}

std::vector<std::string> loadUnwatchedFolders(const std::string& folder) {
  return unwatchedFolders(readOrEmpty(folder + kUnwatchedFile));
}

std::vector<std::string> loadUnwatchedFolders() { return loadUnwatchedFolders(cacheDirectory()); }

std::optional<double> indexStateModified(const std::string& folder) {
  struct stat info {};
  if (::stat((folder + kIndexStateFile).c_str(), &info) != 0) return std::nullopt;
  return static_cast<double>(info.st_mtim.tv_sec) + info.st_mtim.tv_nsec / 1e9;
}

std::optional<double> indexStateModified() { return indexStateModified(cacheDirectory()); }

}  // namespace vantle::catchup
