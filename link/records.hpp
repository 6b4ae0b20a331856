// The records exchanged with the app: one JSON `VantleRequest` out, one JSON `VantleResponse` back.
//
// Keys are the field names spelled exactly as below. An optional field without a value is left out
// of the JSON, never written as null; on reading, an absent (or null) optional field has no value.
// A required field that is missing, or any field of the wrong JSON type, fails the whole decode.
// Unknown keys are ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle::link {

enum class VantleCommand {
  search,
  index,
  reindex,
  cancelIndex,
  status,
  recents,
  indexAdd,
  indexRemove,
  indexHas,
  explain,
  why,
  settings,
  filters,
  scripts,
  volumes,
  cloud,
  scopes,
  ignore,
  shortcuts,
  everything,
  open,
  changes,
  macs,
};

// The name a command has on the wire ("cancelIndex" for `VantleCommand::cancelIndex`).
std::string_view commandName(VantleCommand command);
std::optional<VantleCommand> commandNamed(std::string_view name);

struct VantleRequest {
  VantleCommand command = VantleCommand::status;
  std::optional<std::string> query;
  std::optional<int64_t> maxResults;
  std::optional<bool> verbose;
  std::optional<bool> rebuild;
  std::optional<std::string> dir;
  std::optional<std::string> suffixPattern;
  std::optional<std::vector<std::string>> folderPrefixes;
  std::optional<bool> dirsOnly;
  std::optional<std::vector<std::string>> scopes;
  std::optional<std::vector<std::string>> paths;
  std::optional<bool> everything;
  std::optional<std::string> action;
  std::optional<std::string> key;
  std::optional<std::string> value;
  std::optional<std::string> payload;
  std::optional<std::string> quickFilter;
  std::optional<std::string> folderFilter;
  std::optional<bool> allDrives;
  std::optional<bool> searchBar;
  std::optional<double> since;
  std::optional<std::string> mode;
  std::optional<bool> readAll;
  std::optional<std::string> mac;
  std::optional<std::string> origin;
};

struct VantleSearchResult {
  std::string path;
  bool isDir = false;
  int64_t score = 0;
  int64_t quality = 0;
  std::optional<int64_t> rank;
};

struct VantleScopeStatus {
  std::string name;
  std::string rawValue;
  bool enabled = false;
  bool indexed = false;
  bool indexing = false;
  int64_t count = 0;
  std::optional<std::string> operation;
  std::optional<int64_t> operationCount;
  std::optional<double> lastIndexedAt;
};

struct VantleVolumeStatus {
  std::string name;
  std::string path;
  bool enabled = false;
  bool indexed = false;
  bool indexing = false;
  int64_t count = 0;
  std::optional<std::string> operation;
  std::optional<int64_t> operationCount;
  std::optional<double> lastIndexedAt;
  std::optional<std::string> following;
  std::optional<std::string> health;
};

struct VantleResponse {
  std::optional<std::vector<VantleSearchResult>> results;
  std::optional<std::string> status;
  std::optional<std::string> error;
  std::optional<int64_t> indexCount;
  std::optional<double> searchMs;
  std::optional<std::string> state;
  std::optional<std::string> operation;
  std::optional<std::vector<VantleScopeStatus>> scopes;
  std::optional<std::vector<VantleVolumeStatus>> volumes;
  std::optional<std::string> everything;
  std::optional<int64_t> everythingCount;
  std::optional<int64_t> everythingWalked;
  std::optional<std::string> payload;
};

// Compact JSON. Texts that are not valid UTF-8 (a command line can carry any bytes) have each bad
// sequence replaced by U+FFFD, so the app always receives well-formed JSON.
std::string encodeRequest(const VantleRequest& request);
// Nothing when the bytes are not a JSON object of the request's shape.
std::optional<VantleRequest> decodeRequest(std::string_view bytes);

// Nothing when the bytes are not a readable response: not JSON, not an object, a field of the
// wrong type, or a nested record without one of its required fields.
std::optional<VantleResponse> decodeResponse(std::string_view bytes);
// Compact JSON, as the app sends it.
std::string encodeResponse(const VantleResponse& response);
// The form `--json` prints: indented, keys sorted, "/" left unescaped, no trailing newline.
std::string encodeResponsePretty(const VantleResponse& response);

}  // namespace vantle::link
