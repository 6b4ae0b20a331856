// The scripts requests: the user's scripts listed, shown, written, given a key and deleted.
#include "app/answers/answers.hpp"
#include "app/preferences/script_files.hpp"

namespace vantle::app {
namespace {

using nlohmann::json;

// Carries out one request on the scripts in a folder, as its action says. Listing and showing put
// readable text in the status and JSON in the payload. Writing a script and changing its key share
// one path: the record is decoded, cut down to name and key for a key change, then written, and
// the answer shows the script that writeScript returns. A step that fails ends the request with
// its reason.
std::string scriptLine(const ScriptFile& script) {
  std::string line = script.name + " (" + script.runner + ")";
  if (script.settings.contains("key"))
    line.append(", key ").append(script.settings["key"].get<std::string>());
  if (script.settings.contains("description")) {
    line.append(": ").append(script.settings["description"].get<std::string>());
  }
  return line;
}

link::VantleResponse shown(const ScriptFile& script, const std::string& status) {
  link::VantleResponse response;
  response.status = status;
  response.payload = scriptJson(script, true).dump();
  return response;
}

}  // namespace

link::VantleResponse answerScripts(const std::string& scriptsFolder,
                                   const link::VantleRequest& request) {
  // There is no default action: a request without one falls through to the refusal at the end.
  const std::string action = request.action.value_or("");
  if (action == "list") {
    json entries = json::array();
    std::string status;
    for (const ScriptFile& script : listScripts(scriptsFolder)) {
      entries.push_back(scriptJson(script, false));
      if (!status.empty()) status.push_back('\n');
      status.append(scriptLine(script));
    }
    link::VantleResponse response;
    // With no scripts the status says so, while the payload still holds an empty array.
    response.status = status.empty() ? "No scripts" : status;
    response.payload = json({{"scripts", entries}}).dump();
    return response;
  }
  if (action == "show") {
    auto script = findScript(scriptsFolder, request.value.value_or(""));
    if (!script) return failure("No script named \"" + request.value.value_or("") + "\"");
    return shown(*script, scriptFileText(*script));
  }
  if (action == "write" || action == "key") {
    auto spec = link::decodeScriptSpec(request.payload.value_or(""));
    if (!spec) return failure("The script record cannot be read");
    if (action == "key") {
      // Only the key changes, and only of a script that exists.
      if (!findScript(scriptsFolder, spec->name)) {
        return failure("No script named \"" + spec->name + "\"");
      }
      // A fresh record drops whatever else the request carried, so nothing but the name and the
      // key is handed to writeScript.
      link::VantleScriptSpec keyOnly;
      keyOnly.name = spec->name;
      keyOnly.key = spec->key.value_or("none");
      // "none" lets the app pick: the first letter or digit no other script has.
      if (keyOnly.key == "none") {
        std::string used;
        for (const ScriptFile& other : listScripts(scriptsFolder)) {
          // The script's own key is left out, so it may be picked again. With a and c taken by
          // others, `used` is "ac" and the pick is b.
          if (other.name != spec->name) used.append(other.settings.value("key", ""));
        }
        // Letters are tried before digits; with all 36 taken the key stays "none".
        for (char candidate : std::string("abcdefghijklmnopqrstuvwxyz0123456789")) {
          if (used.find(candidate) == std::string::npos) {
            keyOnly.key = std::string(1, candidate);
            break;
          }
        }
      }
      spec = keyOnly;
    }
    auto written = writeScript(scriptsFolder, *spec);
    if (auto* reason = std::get_if<std::string>(&written)) return failure(*reason);
    return shown(std::get<ScriptFile>(written), "Saved the script \"" + spec->name + "\"");
  }
  if (action == "delete") {
    const std::string name = request.value.value_or("");
    if (auto refusal = deleteScript(scriptsFolder, name)) return failure(*refusal);
    link::VantleResponse response;
    response.status = "Deleted the script \"" + name + "\"";
    return response;
  }
  return failure("Unknown scripts action \"" + action + "\": use list, show, write, key or delete");
}

}  // namespace vantle::app
