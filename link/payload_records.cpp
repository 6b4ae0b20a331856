// JSON encoding and decoding of the filter and script records.
#include "link/payload_records.hpp"

#include <cmath>
#include <cstdio>

#include "link/errors.hpp"
#include "link/json_fields.hpp"

namespace vantle::link {

// The field lists live in this namespace, not an unnamed one, so that json_fields finds them by
// argument-dependent lookup.

template <class Record, class Visitor>
void visit(Record& r,
           Visitor&& v) requires std::is_same_v<std::remove_const_t<Record>, VantleFilterSpec> {
  v("kind", r.kind);
  v("name", r.name);
  v("rename", r.rename);
  v("folders", r.folders);
  v("extensions", r.extensions);
  v("exclude", r.exclude);
  v("match", r.match);
  v("prepend", r.prepend);
  v("append", r.append);
  v("rawQuery", r.rawQuery);
  v("maxDepth", r.maxDepth);
  v("key", r.key);
  v("icon", r.icon);
  v("hue", r.hue);
  v("autoOff", r.autoOff);
  v("isDefault", r.isDefault);
}

template <class Record, class Visitor>
void visit(Record& r,
           Visitor&& v) requires std::is_same_v<std::remove_const_t<Record>, VantleScriptSpec> {
  v("name", r.name);
  v("runner", r.runner);
  v("code", r.code);
  v("description", r.description);
  v("key", r.key);
  v("extensions", r.extensions);
  v("minFiles", r.minFiles);
  v("maxFiles", r.maxFiles);
  v("filesOnly", r.filesOnly);
  v("dirsOnly", r.dirsOnly);
  v("confirm", r.confirm);
  v("sequential", r.sequential);
  v("showOutput", r.showOutput);
  v("replace", r.replace);
}

std::string encodeFilterSpec(const VantleFilterSpec& record) {
  // The JSON library would write a NaN or an infinity as null, which the app would take for a
  // missing colour; refuse instead, before anything is sent.
  if (record.hue && !std::isfinite(*record.hue)) {
    char shown[32];
    std::snprintf(shown, sizeof shown, "%g", *record.hue);
    throw CLIError(std::string("Cannot encode hue ") + shown + ": JSON holds only finite numbers");
  }
  return json_fields::dumpCompact(json_fields::toJson(record));
}

std::string encodeScriptSpec(const VantleScriptSpec& record) {
  return json_fields::dumpCompact(json_fields::toJson(record));
}

std::optional<VantleFilterSpec> decodeFilterSpec(std::string_view text) {
  return json_fields::decode<VantleFilterSpec>(text);
}

std::optional<VantleScriptSpec> decodeScriptSpec(std::string_view text) {
  return json_fields::decode<VantleScriptSpec>(text);
}

}  // namespace vantle::link
