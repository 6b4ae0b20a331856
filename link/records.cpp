// JSON encoding and decoding of the records exchanged with the app.
//
// Each record lists its fields once, in `visit`; the same list drives writing and reading, so the
// two can never disagree on a key. A member of type std::optional<T> is an optional field, any
// other member a required one.
#include "link/records.hpp"

#include <array>
#include <cmath>
#include <nlohmann/json.hpp>

namespace vantle::link {
namespace {

using nlohmann::json;

constexpr std::array<std::string_view, 23> kCommandNames = {
    "search",   "index",    "reindex", "cancelIndex", "status",     "recents",
    "indexAdd", "indexRemove", "indexHas", "explain", "why",        "settings",
    "filters",  "scripts",  "volumes", "cloud",       "scopes",     "ignore",
    "shortcuts", "everything", "open", "changes",     "macs"};

template <class Record, class Visitor>
void visit(Record& r, Visitor&& v) requires std::is_same_v<std::remove_const_t<Record>, VantleSearchResult> {
  v("path", r.path);
  v("isDir", r.isDir);
  v("score", r.score);
  v("quality", r.quality);
  v("rank", r.rank);
}

template <class Record, class Visitor>
void visit(Record& r, Visitor&& v) requires std::is_same_v<std::remove_const_t<Record>, VantleScopeStatus> {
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
void visit(Record& r, Visitor&& v) requires std::is_same_v<std::remove_const_t<Record>, VantleVolumeStatus> {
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
void visit(Record& r, Visitor&& v) requires std::is_same_v<std::remove_const_t<Record>, VantleResponse> {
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
void visit(Record& r, Visitor&& v) requires std::is_same_v<std::remove_const_t<Record>, VantleRequest> {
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

// Writing.

json toJson(const std::string& value) { return value; }
json toJson(bool value) { return value; }
json toJson(int64_t value) { return value; }
json toJson(double value) { return value; }
json toJson(VantleCommand value) { return std::string(commandName(value)); }
template <class T>
json toJson(const std::vector<T>& values);
template <class Record>
json toJson(const Record& record) requires std::is_class_v<Record>;

template <class T>
json toJson(const std::vector<T>& values) {
  json array = json::array();
  for (const auto& value : values) array.push_back(toJson(value));
  return array;
}

struct Writer {
  json& object;
  template <class T>
  void operator()(const char* key, const std::optional<T>& field) {
    if (field) object[key] = toJson(*field);
  }
  template <class T>
  void operator()(const char* key, const T& field) {
    object[key] = toJson(field);
  }
};

template <class Record>
json toJson(const Record& record) requires std::is_class_v<Record> {
  json object = json::object();
  visit(record, Writer{object});
  return object;
}

// Reading. Each returns false when the JSON value has the wrong type.

bool fromJson(const json& j, std::string& out) {
  if (!j.is_string()) return false;
  out = j.get_ref<const std::string&>();
  return true;
}

bool fromJson(const json& j, bool& out) {
  if (!j.is_boolean()) return false;
  out = j.get<bool>();
  return true;
}

// An integer field takes a number without a fraction that fits 64 signed bits; 3.0 counts, 3.5
// and 2^63 do not.
bool fromJson(const json& j, int64_t& out) {
  if (j.is_number_integer() && !j.is_number_unsigned()) {
    out = j.get<int64_t>();
    return true;
  }
  if (j.is_number_unsigned()) {
    uint64_t value = j.get<uint64_t>();
    if (value > static_cast<uint64_t>(INT64_MAX)) return false;
    out = static_cast<int64_t>(value);
    return true;
  }
  if (j.is_number_float()) {
    double value = j.get<double>();
    if (value != std::trunc(value) || value < -9.2233720368547758e18 ||
        value >= 9.2233720368547758e18) {
      return false;
    }
    out = static_cast<int64_t>(value);
    return true;
  }
  return false;
}

bool fromJson(const json& j, double& out) {
  if (!j.is_number()) return false;
  out = j.get<double>();
  return true;
}

bool fromJson(const json& j, VantleCommand& out) {
  if (!j.is_string()) return false;
  auto command = commandNamed(j.get_ref<const std::string&>());
  if (!command) return false;
  out = *command;
  return true;
}

template <class T>
bool fromJson(const json& j, std::vector<T>& out);
template <class Record>
bool fromJson(const json& j, Record& out) requires std::is_class_v<Record>;

template <class T>
bool fromJson(const json& j, std::vector<T>& out) {
  if (!j.is_array()) return false;
  out.clear();
  out.reserve(j.size());
  for (const auto& element : j) {
    if (!fromJson(element, out.emplace_back())) return false;
  }
  return true;
}

struct Reader {
  const json& object;
  bool ok = true;
  template <class T>
  void operator()(const char* key, std::optional<T>& field) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return;
    T value{};
    if (fromJson(*found, value)) {
      field = std::move(value);
    } else {
      ok = false;
    }
  }
  template <class T>
  void operator()(const char* key, T& field) {
    auto found = object.find(key);
    if (found == object.end() || !fromJson(*found, field)) ok = false;
  }
};

template <class Record>
bool fromJson(const json& j, Record& out) requires std::is_class_v<Record> {
  if (!j.is_object()) return false;
  Reader reader{j};
  visit(out, reader);
  return reader.ok;
}

template <class Record>
std::optional<Record> decode(std::string_view bytes) {
  json document = json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
  Record record;
  if (document.is_discarded() || !fromJson(document, record)) return std::nullopt;
  return record;
}

}  // namespace

std::string_view commandName(VantleCommand command) {
  return kCommandNames.at(static_cast<size_t>(command));
}

std::optional<VantleCommand> commandNamed(std::string_view name) {
  for (size_t i = 0; i < kCommandNames.size(); ++i) {
    if (kCommandNames[i] == name) return static_cast<VantleCommand>(i);
  }
  return std::nullopt;
}

std::string encodeRequest(const VantleRequest& request) {
  return toJson(request).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<VantleRequest> decodeRequest(std::string_view bytes) {
  return decode<VantleRequest>(bytes);
}

std::optional<VantleResponse> decodeResponse(std::string_view bytes) {
  return decode<VantleResponse>(bytes);
}

std::string encodeResponse(const VantleResponse& response) {
  return toJson(response).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string encodeResponsePretty(const VantleResponse& response) {
  // nlohmann keeps object keys sorted and never escapes "/".
  return toJson(response).dump(2, ' ', false, json::error_handler_t::replace);
}

}  // namespace vantle::link
