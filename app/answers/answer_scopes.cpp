// Answers to the scopes requests: list the folder scopes, turn them on and off. Which scopes are
// off is kept in the preferences ("disabledScopes", their identifiers), so it lasts.
#include <algorithm>

#include "app/answers/answers.hpp"
#include "app/preferences/preferences_file.hpp"

namespace vantle::app {
namespace {

// Answers one request about the store's folder scopes, either reporting their state or switching
// some on or off. A listing walks the store and gives the same scopes twice, as text lines in the
// status and as JSON in the payload. A switch first resolves all the names, then writes the
// preferences and changes the running store last, so a refused name or a failed write leaves the
// store as it was. Between these steps a scope is known by its position in the store's list.
std::string scopeLine(const ScopeDefinition& definition, const link::VantleScopeStatus& status) {
  std::string line = definition.rawValue;
  if (definition.rawValue != definition.path) line.append(" (").append(definition.path).append(")");
  if (!status.enabled) return line.append(": off");
  line.append(": on, ");
  if (status.indexing) return line.append("being indexed");
  return line.append(status.indexed ? entriesText(status.count) : "not indexed yet");
}

}  // namespace

link::VantleResponse answerScopes(AppContext& app, const link::VantleRequest& request) {
  const std::string action = request.action.value_or("list");
  std::vector<ScopeDefinition> definitions = app.store.scopes();
  link::VantleResponse response;
  if (action == "list") {
    std::string text;
    nlohmann::json scopes = nlohmann::json::array();
    for (size_t i = 0; i < definitions.size(); ++i) {
      // Skipping here, rather than filtering the list beforehand, keeps `i` the scope's position
      // in the store, which scopeStatus takes.
      if (definitions[i].kind != ScopeKind::folder) continue;
      link::VantleScopeStatus status = app.store.scopeStatus(i, /*report=*/false);
      if (!text.empty()) text.push_back('\n');
      text.append(scopeLine(definitions[i], status));
      scopes.push_back({{"rawValue", definitions[i].rawValue},
                        {"name", definitions[i].name},
                        {"path", definitions[i].path},
                        {"enabled", status.enabled},
                        {"indexed", status.indexed},
                        {"indexing", status.indexing},
                        {"count", status.count}});
    }
    response.status = text;
    response.payload = nlohmann::json({{"scopes", scopes}}).dump();
    return response;
  }
  if (action != "enable" && action != "disable") {
    return failure("Unknown scope action \"" + action + "\": use list, enable or disable");
  }
  bool enable = action == "enable";
  std::vector<std::string> names = request.scopes.value_or(std::vector<std::string>{});
  std::string known;
  for (const ScopeDefinition& definition : definitions) {
    if (definition.kind != ScopeKind::folder) continue;
    known.append(known.empty() ? "" : ", ").append(definition.rawValue);
  }
  if (names.empty()) return failure("Name the scopes to " + action + ": " + known);
  std::vector<size_t> chosen;
  for (const std::string& name : names) {
    auto scope = app.store.scopeNamed(name);
    // Scopes of other kinds are refused like unknown names, and one such name ends the request
    // before anything is written.
    if (!scope || definitions[*scope].kind != ScopeKind::folder) {
      return failure("Unknown scope \"" + name + "\". This app indexes: " + known);
    }
    // A scope named twice is kept once, or it would appear twice in the answer.
    if (std::find(chosen.begin(), chosen.end(), *scope) == chosen.end()) chosen.push_back(*scope);
  }
  auto error = changePreferences(app.preferencesFile, [&](nlohmann::json& preferences) {
    nlohmann::json off = nlohmann::json::array();
    // A missing list, or one that is not an array, counts as empty. Otherwise the edit starts from
    // the stored one, so the entries of scopes not named in the request stay.
    if (auto found = preferences.find("disabledScopes");
        found != preferences.end() && found->is_array()) {
      off = *found;
    }
    for (size_t scope : chosen) {
      const std::string& id = definitions[scope].rawValue;
      // The list is edited only where it differs: with a and b off, enabling a leaves b, and
      // disabling b again adds no second b.
      auto at = std::find(off.begin(), off.end(), nlohmann::json(id));
      if (enable && at != off.end()) off.erase(at);
      if (!enable && at == off.end()) off.push_back(id);
    }
    preferences["disabledScopes"] = off;
    return std::optional<std::string>();
  });
  if (error) return failure(*error);
  std::string changed;
  std::string already;
  for (size_t scope : chosen) {
    // The store's state before the switch picks the list. Enabling a, which is off, and b, which
    // is on, gives "Enabled a; indexing now; b already on".
    std::string& list = app.store.enabled(scope) == enable ? already : changed;
    list.append(list.empty() ? "" : ", ").append(definitions[scope].rawValue);
    if (&list == &changed) app.store.setEnabled(scope, enable);
  }
  std::string text;
  if (!changed.empty()) {
    text = (enable ? "Enabled " : "Disabled ") + changed +
           (enable ? "; indexing now" : "; its index is unloaded");
  }
  if (!already.empty()) {
    if (!text.empty()) text.append("; ");
    text.append(already).append(enable ? " already on" : " already off");
  }
  response.status = text;
  return response;
}

}  // namespace vantle::app
