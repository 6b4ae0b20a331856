// JSON encoding and decoding of the records exchanged with the app.
//
// Each record lists its fields once, in `visit` (link/json_fields.hpp reads and writes them).
#include "link/records.hpp"

#include <array>

#include "link/json_fields.hpp"

namespace vantle::link {
namespace {

// Turns requests and responses into JSON text and back. Each visit() overload hands a record's
// fields to a visitor, and json_fields passes a Writer to encode and a Reader to decode, recursing
// into nested records and lists. A command goes through its own toJson/fromJson pair and this
// table instead. The table's order must match the VantleCommand enumerators, since an enumerator's
// value is its index here: `cancelIndex` is 3 in both.
constexpr std::array<std::string_view, 23> kCommandNames = {
    "search",    "index",       "reindex",  "cancelIndex", "status", "recents",
    "indexAdd",  "indexRemove", "indexHas", "explain",     "why",    "settings",
    "filters",   "scripts",     "volumes",  "cloud",       "scopes", "ignore",
    "shortcuts", "everything",  "open",     "changes",     "macs"};

}  // namespace

// The field lists live in this namespace, not an unnamed one, so that json_fields finds them by
// argument-dependent lookup.
using json_fields::json;

// Record is const when writing and mutable when reading, so the constraint strips const to let one
// field list serve both. The constraint is also all that tells these overloads apart.
template <class Record, class Visitor>
void visit(Record& r,
           Visitor&& v) requires std::is_same_v<std::remove_const_t<Record>, VantleSearchResult> {
  v("path", r.path);
  v("isDir", r.isDir);
  v("score", r.score);
  v("quality", r.quality);
  v("rank", r.rank);
}

template <class Record, class Visitor>
void visit(Record& r,
           Visitor&& v) requires std::is_same_v<std::remove_const_t<Record>, VantleScopeStatus> {
  v("name", r.name);
  v("rawValue", r.rawValue);
  v("enabled", r.enabled);
  v("indexed", r.indexed);
  v("indexing", r.indexing);
  v("count", r.count);
  v("operation", r.operation);
  v("operationCount", r.operationCount);
  v("lastIndexedAt", r.lastIndexedAt);
}

template <class Record, class Visitor>
void visit(Record& r,
           Visitor&& v) requires std::is_same_v<std::remove_const_t<Record>, VantleVolumeStatus> {
  v("name", r.name);
  v("path", r.path);
  v("enabled", r.enabled);
  v("indexed", r.indexed);
  v("indexing", r.indexing);
  v("count", r.count);
  v("operation", r.operation);
  v("operationCount", r.operationCount);
  v("lastIndexedAt", r.lastIndexedAt);
  v("following", r.following);
  v("health", r.health);
}

template <class Record, class Visitor>
void visit(Record& r,
           Visitor&& v) requires std::is_same_v<std::remove_const_t<Record>, VantleResponse> {
  // One bad element fails the whole response: a result without `path` makes the list's fromJson
  // return false, which clears the Reader's `ok`.
  v("results", r.results);
  v("status", r.status);
  v("error", r.error);
  v("indexCount", r.indexCount);
  v("searchMs", r.searchMs);
  v("state", r.state);
  v("operation", r.operation);
  v("scopes", r.scopes);
  v("volumes", r.volumes);
  v("everything", r.everything);
  v("everythingCount", r.everythingCount);
  v("everythingWalked", r.everythingWalked);
  v("payload", r.payload);
}

template <class Record, class Visitor>
void visit(Record& r,
           Visitor&& v) requires std::is_same_v<std::remove_const_t<Record>, VantleRequest> {
  // The only required member: a request without it fails to decode, even though the struct's own
  // default is `status`.
  v("command", r.command);
  v("query", r.query);
  v("maxResults", r.maxResults);
  v("verbose", r.verbose);
  v("rebuild", r.rebuild);
  v("dir", r.dir);
  v("suffixPattern", r.suffixPattern);
  v("folderPrefixes", r.folderPrefixes);
  v("dirsOnly", r.dirsOnly);
  v("scopes", r.scopes);
  v("paths", r.paths);
  v("everything", r.everything);
  v("action", r.action);
  v("key", r.key);
  v("value", r.value);
  v("payload", r.payload);
  v("quickFilter", r.quickFilter);
  v("folderFilter", r.folderFilter);
  v("allDrives", r.allDrives);
  v("searchBar", r.searchBar);
  v("since", r.since);
  v("mode", r.mode);
  v("readAll", r.readAll);
  v("mac", r.mac);
  v("origin", r.origin);
}

// The command travels as its name.

json toJson(VantleCommand value) { return std::string(commandName(value)); }

// The enum is not a class, so the record templates pass it by; the Reader finds this overload by
// argument-dependent lookup, which needs it in the enum's namespace. An unknown name leaves `out`
// unchanged.
bool fromJson(const json& j, VantleCommand& out) {
  if (!j.is_string()) return false;
  auto command = commandNamed(j.get_ref<const std::string&>());
  if (!command) return false;
  out = *command;
  return true;
}

std::string_view commandName(VantleCommand command) {
  // at() throws std::out_of_range for a value cast from beyond the last enumerator, where [] would
  // read past the table.
  return kCommandNames.at(static_cast<size_t>(command));
}

std::optional<VantleCommand> commandNamed(std::string_view name) {
  for (size_t i = 0; i < kCommandNames.size(); ++i) {
    // The match is exact, case included: "cancelindex" finds nothing.
    if (kCommandNames[i] == name) return static_cast<VantleCommand>(i);
  }
  return std::nullopt;
}

std::string encodeRequest(const VantleRequest& request) {
  return json_fields::dumpCompact(json_fields::toJson(request));
}

std::optional<VantleRequest> decodeRequest(std::string_view bytes) {
  return json_fields::decode<VantleRequest>(bytes);
}

std::optional<VantleResponse> decodeResponse(std::string_view bytes) {
  return json_fields::decode<VantleResponse>(bytes);
}

std::string encodeResponse(const VantleResponse& response) {
  return json_fields::dumpCompact(json_fields::toJson(response));
}

// Bad UTF-8 is replaced as in the compact form; the library's default error handler would throw
// instead.
std::string encodeResponsePretty(const VantleResponse& response) {
  // nlohmann keeps object keys sorted and never escapes "/".
  return json_fields::toJson(response).dump(2, ' ', false, json::error_handler_t::replace);
}

}  // namespace vantle::link
