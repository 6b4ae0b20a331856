// The filters requests: the saved quick and folder filters listed, written and deleted.
#include "app/answers/answers.hpp"
#include "app/preferences/preferences_file.hpp"
#include "app/preferences/saved_filters.hpp"

namespace vantle::app {
namespace {

using nlohmann::json;

// Lists, writes and deletes the saved quick and folder filters in the preferences file. Listing
// works on a copy of the preferences read at the start, while writing and deleting edit the record
// that changePreferences hands them. An edit that returns text is a refusal, which becomes the
// failure answer. Listing treats a missing or misshapen filters section as empty lists, so it
// needs no prior setup.
json filtersOf(const json& preferences, const std::string& kind) {
  auto filters = preferences.find("filters");
  if (filters == preferences.end() || !filters->is_object()) return json::array();
  auto list = filters->find(kind);
  return list != filters->end() && list->is_array() ? *list : json::array();
}

std::string filterLine(const std::string& kind, const json& filter) {
  std::string line = kind + " \"" + filter.value("name", "") + "\"";
  for (const auto& [member, value] : filter.items()) {
    if (member == "name") continue;
    // Text values are shown bare and others as JSON, so a member "ext" holding "pdf" gives ", ext
    // pdf" without quotes, and a list keeps its brackets.
    line.append(", ").append(member).append(" ").append(value.is_string() ? value.get<std::string>()
                                                                          : value.dump());
  }
  return line;
}

}  // namespace

link::VantleResponse answerFilters(const std::string& preferencesFile,
                                   const link::VantleRequest& request) {
  // There is no default action: a missing one becomes empty text, matches nothing below and ends
  // in the failure.
  const std::string action = request.action.value_or("");
  json preferences = readPreferencesOrDefaults(preferencesFile);
  link::VantleResponse response;

  if (action == "list") {
    // An unknown kind is an error rather than an empty list, so a misspelt one is noticed. No key
    // at all means both kinds.
    if (request.key && *request.key != "quick" && *request.key != "folder") {
      return failure("A filter is quick or folder, not \"" + *request.key + "\"");
    }
    json payload = json::object();
    std::string status;
    for (const char* kind : {"quick", "folder"}) {
      if (request.key && *request.key != kind) continue;
      // The payload holds only the kinds asked for; one with nothing saved is an empty array, not
      // a missing member.
      payload[kind] = filtersOf(preferences, kind);
      for (const json& filter : payload[kind]) {
        if (!status.empty()) status.push_back('\n');
        status.append(filterLine(kind, filter));
      }
    }
    response.status = status.empty() ? "No saved filters" : status;
    response.payload = payload.dump();
    return response;
  }
  if (action == "write") {
    // A missing payload is decoded as empty text, so it takes the same path as a record that
    // cannot be read.
    auto spec = link::decodeFilterSpec(request.payload.value_or(""));
    if (!spec) return failure("The filter record cannot be read");
    json stored;
    // The edit passes back two results: the refusal as its return value, and the written record
    // through the captured variable, which is set only on success.
    std::optional<std::string> refusal =
        changePreferences(preferencesFile, [&](json& current) -> std::optional<std::string> {
          auto written = writeFilter(current, *spec);
          if (auto* reason = std::get_if<std::string>(&written)) return *reason;
          stored = std::get<json>(written);
          return std::nullopt;
        });
    if (refusal) return failure(*refusal);
    response.status = "Saved the " + spec->kind + " filter \"" + spec->name + "\"";
    // This is the filter as writeFilter returned it, not the record the request sent.
    response.payload = stored.dump();
    return response;
  }
  if (action == "delete") {
    // A missing kind or name is passed on as empty text, and it is left to deleteFilter to refuse
    // it.
    const std::string kind = request.key.value_or("");
    const std::string name = request.value.value_or("");
    auto refusal = changePreferences(
        preferencesFile, [&](json& current) { return deleteFilter(current, kind, name); });
    if (refusal) return failure(*refusal);
    response.status = "Deleted the " + kind + " filter \"" + name + "\"";
    return response;
  }
  return failure("Unknown filters action \"" + action + "\": use list, write or delete");
}

}  // namespace vantle::app
