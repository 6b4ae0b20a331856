// The saved quick and folder filters.
#include "app/preferences/saved_filters.hpp"

#include <algorithm>
#include <cmath>
#include <regex>

namespace vantle::app {
namespace {

using nlohmann::json;

// The list of `kind` in the preferences, made when missing (and replaced when not a list).
json& filterList(json& preferences, const std::string& kind) {
  // Indexing a missing key inserts null, which the type checks here turn into an object or a list.
  // The returned reference points into `preferences`, so callers change it in place.
  json& filters = preferences["filters"];
  if (!filters.is_object()) filters = json::object();
  json& list = filters[kind];
  if (!list.is_array()) list = json::array();
  return list;
}

// Returns a pointer into `list`, or null. Adding to the list may move its elements, so take the
// pointer again after a push_back.
json* namedIn(json& list, const std::string& name) {
  for (json& filter : list) {
    if (filter.is_object() && filter.value("name", "") == name) return &filter;
  }
  return nullptr;
}

std::string kindName(const std::string& kind) { return kind + " filter"; }

// Counts tabs and line breaks too. The bytes are read as unsigned, so the bytes of UTF-8 letters,
// 0x80 and up, pass instead of looking negative.
bool hasControlCharacters(const std::string& text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

// Sets or clears one text member; the reason when the value is refused.
std::optional<std::string> applyText(json& filter, const char* member,
                                     const std::optional<std::string>& value,
                                     const std::regex* allowed = nullptr,
                                     const char* expected = "") {
  // No value leaves the member as it is, while an empty one clears it.
  if (!value) return std::nullopt;
  if (value->empty()) {
    filter.erase(member);
    return std::nullopt;
  }
  // regex_match must cover the whole text: with the autoOff pattern "10m" passes and "10 m" does
  // not.
  if (hasControlCharacters(*value) || (allowed && !std::regex_match(*value, *allowed))) {
    // With `expected` the reason reads: match takes both, files or folders, not "x". Without it:
    // exclude cannot be "x".
    return std::string(member) + " " + expected + (expected[0] ? ", not \"" : "cannot be \"") +
           *value + "\"";
  }
  filter[member] = *value;
  return std::nullopt;
}

}  // namespace

// Returns a copy and, unlike filterList, never creates a missing list, so it works on const
// preferences.
std::optional<json> findFilter(const json& preferences, const std::string& kind,
                               const std::string& name) {
  if (!preferences.is_object()) return std::nullopt;
  auto filters = preferences.find("filters");
  if (filters == preferences.end() || !filters->is_object()) return std::nullopt;
  auto list = filters->find(kind);
  if (list == filters->end() || !list->is_array()) return std::nullopt;
  for (const json& filter : *list) {
    if (filter.is_object() && filter.value("name", "") == name) return filter;
  }
  return std::nullopt;
}

std::variant<json, std::string> writeFilter(json& preferences, const link::VantleFilterSpec& spec) {
  if (spec.kind != "quick" && spec.kind != "folder") {
    return "A filter is quick or folder, not \"" + spec.kind + "\"";
  }
  if (spec.name.empty() || hasControlCharacters(spec.name)) {
    return std::string("A filter needs a name on one line");
  }
  // All edits go to a copy, which replaces `preferences` only at the end, so a refusal halfway
  // through leaves no partial change behind.
  json changed = preferences;
  json& list = filterList(changed, spec.kind);
  // `rename` holds the old name and `name` the new one: rename "Docs" with name "Papers" looks up
  // "Docs" and stores "Papers". Without `rename` both are the same.
  const std::string current = spec.rename.value_or(spec.name);
  json* found = namedIn(list, current);
  // Only a plain write may create a filter; a rename needs one to start from.
  if (!found && spec.rename) return "No " + kindName(spec.kind) + " named \"" + current + "\"";
  // Names stay distinct within a kind, since lookups go by name and stop at the first match.
  if (spec.name != current && namedIn(list, spec.name)) {
    return "A " + kindName(spec.kind) + " named \"" + spec.name + "\" exists already";
  }
  if (!found) {
    list.push_back({{"name", spec.name}});
    found = &list.back();
  }
  json& filter = *found;
  filter["name"] = spec.name;

  // Even an empty text, which would only clear the member, is refused here.
  if (spec.kind == "folder") {
    for (const auto& [member, value] : {std::pair{"extensions", spec.extensions},
                                        {"exclude", spec.exclude},
                                        {"match", spec.match},
                                        {"prepend", spec.prepend},
                                        {"append", spec.append},
                                        {"rawQuery", spec.rawQuery}}) {
      if (value) return std::string(member) + " belongs to quick filters, not folder filters";
    }
  }
  static const std::regex kMatch("both|files|folders");
  static const std::regex kAutoOff("[0-9]+[smh]|off|default");
  static const std::regex kKey("[A-Za-z0-9]");
  // Every applyText call has run before the loop looks at the first result. The first refusal in
  // this order is reported, and the members already set exist only in the copy.
  for (auto refusal :
       {applyText(filter, "extensions", spec.extensions),
        applyText(filter, "exclude", spec.exclude),
        applyText(filter, "match", spec.match, &kMatch, "takes both, files or folders"),
        applyText(filter, "prepend", spec.prepend), applyText(filter, "append", spec.append),
        applyText(filter, "rawQuery", spec.rawQuery), applyText(filter, "icon", spec.icon),
        applyText(filter, "autoOff", spec.autoOff, &kAutoOff,
                  "takes a time such as 90s, 10m or 2h, off or default")}) {
    if (refusal) return *refusal;
  }
  if (spec.key) {
    // An empty text does not clear the key as it does for text members: it fails the pattern and
    // is refused.
    if (*spec.key == "none") {
      filter.erase("key");
    } else if (!std::regex_match(*spec.key, kKey)) {
      return "key takes one letter or digit, or none, not \"" + *spec.key + "\"";
    } else {
      filter["key"] = *spec.key;
    }
  }
  if (spec.maxDepth) {
    // -1 is tested before the negative check, which would otherwise refuse it.
    if (*spec.maxDepth == -1) {
      filter.erase("maxDepth");
    } else if (*spec.maxDepth < 0) {
      return std::string("maxDepth takes 0 or more, or -1 for no limit");
    } else {
      filter["maxDepth"] = *spec.maxDepth;
    }
  }
  if (spec.hue) {
    // NaN fails both comparisons, so only isfinite() keeps it out.
    if (!std::isfinite(*spec.hue) || *spec.hue < 0 || *spec.hue > 1) {
      return std::string("hue takes a number from 0 to 1");
    }
    filter["hue"] = *spec.hue;
  }
  if (spec.isDefault) filter["isDefault"] = *spec.isDefault;
  // The given list replaces the stored one whole, and nothing is merged.
  if (spec.folders) {
    for (const std::string& folder : *spec.folders) {
      if (hasControlCharacters(folder)) return "A folder cannot be \"" + folder + "\"";
    }
    filter["folders"] = *spec.folders;
  }
  // Tests the resulting filter, not the record, so changing only the hue of a folder filter passes
  // on its stored folders, while a new one without folders is refused.
  if (spec.kind == "folder") {
    auto folders = filter.find("folders");
    bool any = folders != filter.end() && folders->is_array() &&
               std::any_of(folders->begin(), folders->end(), [](const json& f) {
                 return f.is_string() && !f.get<std::string>().empty();
               });
    if (!any) return std::string("A folder filter needs at least one folder");
  }
  // `filter` refers into `changed`, so the copy must be taken before the move.
  json stored = filter;
  preferences = std::move(changed);
  return stored;
}

std::optional<std::string> deleteFilter(json& preferences, const std::string& kind,
                                        const std::string& name) {
  if (kind != "quick" && kind != "folder")
    return "A filter is quick or folder, not \"" + kind + "\"";
  // Besides giving the reason, this check ensures the list exists, so filterList below neither
  // creates nor replaces anything.
  if (!findFilter(preferences, kind, name)) {
    return "No " + kindName(kind) + " named \"" + name + "\"";
  }
  json& list = filterList(preferences, kind);
  list.erase(
      std::remove_if(list.begin(), list.end(),
                     [&](const json& f) { return f.is_object() && f.value("name", "") == name; }),
      list.end());
  return std::nullopt;
}

}  // namespace vantle::app
