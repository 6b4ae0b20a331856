// The JSON reading and writing that every record of the app link shares.
//
// A record lists its fields once, in a `visit(record, visitor)` overload declared in namespace
// `vantle::link` (found by argument-dependent lookup); the same list drives writing and reading, so
// the two can never disagree on a key. A member of type std::optional<T> is an optional field, left
// out when it has no value and read as "no value" when absent or null; any other member is a
// required one.
#pragma once

#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vantle::link::json_fields {

using nlohmann::json;

// Writing.

inline json toJson(const std::string& value) { return value; }
inline json toJson(bool value) { return value; }
inline json toJson(int64_t value) { return value; }
inline json toJson(double value) { return value; }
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

inline bool fromJson(const json& j, std::string& out) {
  if (!j.is_string()) return false;
  out = j.get_ref<const std::string&>();
  return true;
}

inline bool fromJson(const json& j, bool& out) {
  if (!j.is_boolean()) return false;
  out = j.get<bool>();
  return true;
}

// An integer field takes a number without a fraction that fits 64 signed bits; 3.0 counts, 3.5
// and 2^63 do not.
inline bool fromJson(const json& j, int64_t& out) {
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

inline bool fromJson(const json& j, double& out) {
  if (!j.is_number()) return false;
  out = j.get<double>();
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

// The JSON document in `bytes`; a discarded value when they are not JSON, or when an object in
// them names a key twice: the parser would keep the last one, so `{"error":"bad","error":null}`
// would read as no error at all. Our programs never write such a document; one that has it is
// not ours to guess at.
json parseWithoutDuplicateKeys(std::string_view bytes);

// Nothing when the bytes are not JSON (a key named twice in one object included), or not an
// object of the record's shape.
template <class Record>
std::optional<Record> decode(std::string_view bytes) {
  json document = parseWithoutDuplicateKeys(bytes);
  Record record;
  if (document.is_discarded() || !fromJson(document, record)) return std::nullopt;
  return record;
}

// The array of texts under `key` in `object`, or nothing when it is missing or is not an array of
// texts only.
inline std::optional<std::vector<std::string>> textList(const json& object, const char* key) {
  auto found = object.find(key);
  std::vector<std::string> values;
  if (found == object.end() || !found->is_array() || !fromJson(*found, values)) return std::nullopt;
  return values;
}

// Compact JSON; a text that is not valid UTF-8 has each bad sequence replaced by U+FFFD.
inline std::string dumpCompact(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace vantle::link::json_fields
