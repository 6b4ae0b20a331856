// The user's scripts, one executable file each in the scripts folder, named after the script
// with its runner's extension. The file is what a person would write: the runner's "#!" line,
// then one "# vantle: member = value" comment for each setting of the script, then the code.
//
//   #!/usr/bin/env python3
//   # vantle: description = Tidy the names
//   # vantle: key = t
//   print("...")
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "link/payload_records.hpp"

namespace vantle::app {

// The runners a script may name on Linux, and the extension of each.
const std::vector<std::pair<std::string, std::string>>& scriptRunners();

// A script as kept: its name, its runner, its settings (description, key, extensions,
// minFiles, maxFiles, filesOnly, dirsOnly, confirm, sequential, showOutput) and its code.
struct ScriptFile {
  std::string name;
  std::string runner;
  nlohmann::json settings = nlohmann::json::object();
  std::string code;
};

std::string scriptFileText(const ScriptFile& script);
// The script in a file's text; none when the text has no "#!" line of a known runner.
std::optional<ScriptFile> parseScriptFile(const std::string& name, const std::string& text);

// The scripts in `folder`, by name.
std::vector<ScriptFile> listScripts(const std::string& folder);
// The script named `name`, or none.
std::optional<ScriptFile> findScript(const std::string& folder, const std::string& name);
// The file a script is kept in.
std::string scriptPath(const std::string& folder, const ScriptFile& script);

// Creates the script or changes it as the record asks (members left out keep their value; an
// existing script's code is replaced only when `replace` is true). Returns the script as
// written, or the reason the record is refused (nothing is written then).
std::variant<ScriptFile, std::string> writeScript(const std::string& folder,
                                                  const link::VantleScriptSpec& spec);
// Removes the script's file; the reason when there is no such script or it cannot be removed.
std::optional<std::string> deleteScript(const std::string& folder, const std::string& name);

// The script's record as the answers show it: name, runner, the settings and the code.
nlohmann::json scriptJson(const ScriptFile& script, bool withCode);

}  // namespace vantle::app
