// The user's scripts, one file each.
#include "app/preferences/script_files.hpp"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/atomic_file.hpp"
#include "platform/text_file.hpp"

namespace vantle::app {
namespace {

using nlohmann::json;

// Marks the setting lines that follow the first line of a script. scriptFileText writes it and
// parseScriptFile looks for it, so changing it would turn the settings of existing files into part
// of their code.
constexpr const char* kSettingPrefix = "# vantle: ";
// The settings that parseScriptFile turns back into booleans. One missing from here would come
// back as the text "true".
constexpr const char* kBooleanSettings[] = {"filesOnly", "dirsOnly", "confirm", "sequential",
                                            "showOutput"};

// The extension includes its dot. No value means the runner is unknown, which writeScript uses as
// its check.
std::optional<std::string> extensionOf(const std::string& runner) {
  for (const auto& [name, extension] : scriptRunners()) {
    if (name == runner) return extension;
  }
  return std::nullopt;
}

// parseScriptFile compares a file's whole first line with this text, so another wording would make
// existing scripts unrecognised.
std::string shebang(const std::string& runner) {
  return runner == "sh" ? "#!/bin/sh" : "#!/usr/bin/env " + runner;
}

// The name becomes part of a file path, so slashes are refused, and so is a leading dot, which
// rules out "..". The limit of 100 counts bytes, not letters.
bool isScriptName(const std::string& name) {
  if (name.empty() || name.size() > 100 || name[0] == '.') return false;
  return std::none_of(name.begin(), name.end(), [](unsigned char c) {
    return c < 0x20 || c == 0x7f || c == '/' || c == '\\';
  });
}

// Each setting takes one line of the file, so a line break in a value would end it early.
bool isOneLine(const std::string& text) {
  return std::none_of(text.begin(), text.end(),
                      [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

}  // namespace

std::string scriptPath(const std::string& folder, const ScriptFile& script) {
  return folder + "/" + script.name + extensionOf(script.runner).value_or("");
}

// The order matters to findScript, which tries the extensions in turn: with valid backup.sh and
// backup.py files, it returns backup.sh.
const std::vector<std::pair<std::string, std::string>>& scriptRunners() {
  static const std::vector<std::pair<std::string, std::string>> runners = {
      {"sh", ".sh"},   {"zsh", ".zsh"}, {"fish", ".fish"}, {"python3", ".py"},
      {"ruby", ".rb"}, {"perl", ".pl"}, {"node", ".js"}};
  return runners;
}

// Builds the first line, one line per setting, then the code. A sh script with confirm set starts
// with "#!/bin/sh", then "# vantle: confirm = true". Texts are written without quotes, and other
// values as JSON.
std::string scriptFileText(const ScriptFile& script) {
  std::string text = shebang(script.runner) + "\n";
  for (const auto& [member, value] : script.settings.items()) {
    text.append(kSettingPrefix).append(member).append(" = ");
    text.append(value.is_string() ? value.get<std::string>() : value.dump()).append("\n");
  }
  return text.append(script.code);
}

// The reverse of scriptFileText. The first line must match a known runner exactly, so a file
// starting with "#!/bin/bash" gives none.
std::optional<ScriptFile> parseScriptFile(const std::string& name, const std::string& text) {
  ScriptFile script;
  script.name = name;
  size_t end = text.find('\n');
  std::string first = text.substr(0, end);
  for (const auto& [runner, extension] : scriptRunners()) {
    if (first == shebang(runner)) script.runner = runner;
  }
  if (script.runner.empty()) return std::nullopt;
  // Without a line break the first line is the whole file, and both settings and code stay empty.
  size_t at = end == std::string::npos ? text.size() : end + 1;
  // The first line without the prefix ends the settings, and everything from there on is code.
  while (at < text.size() && text.compare(at, std::strlen(kSettingPrefix), kSettingPrefix) == 0) {
    // On a last line without a line break find() returns npos, which min() brings down to the end
    // of the text.
    size_t lineEnd = std::min(text.find('\n', at), text.size());
    std::string line =
        text.substr(at + std::strlen(kSettingPrefix), lineEnd - at - std::strlen(kSettingPrefix));
    // Splits at the first " = ", so "description = a = b" gives the value "a = b". A line without
    // one is skipped.
    size_t equals = line.find(" = ");
    if (equals != std::string::npos) {
      std::string member = line.substr(0, equals);
      std::string value = line.substr(equals + 3);
      bool boolean = std::find(std::begin(kBooleanSettings), std::end(kBooleanSettings), member) !=
                     std::end(kBooleanSettings);
      if (boolean) {
        // Only the exact text "true" counts as true.
        script.settings[member] = value == "true";
      } else if (member == "minFiles" || member == "maxFiles") {
        // Text that does not begin with a number reads as 0.
        script.settings[member] = std::atoll(value.c_str());
      } else {
        script.settings[member] = value;
      }
    }
    // May land one past the end when the last line has no line break; the loop condition and the
    // check before substr() both allow for that.
    at = lineEnd + 1;
  }
  script.code = at < text.size() ? text.substr(at) : "";
  return script;
}

// A folder that cannot be opened gives an empty list, not an error.
std::vector<ScriptFile> listScripts(const std::string& folder) {
  std::vector<ScriptFile> scripts;
  DIR* directory = ::opendir(folder.c_str());
  if (directory == nullptr) return scripts;
  while (dirent* entry = ::readdir(directory)) {
    std::string file = entry->d_name;
    size_t dot = file.rfind('.');
    // Passes over names without an extension and those whose only dot comes first, such as
    // ".hidden".
    if (dot == std::string::npos || dot == 0) continue;
    std::string name = file.substr(0, dot);
    auto text = platform::readFileBytesIfAny(folder + "/" + file);
    if (!text) continue;
    auto script = parseScriptFile(name, *text);
    // The extension must belong to the runner in the first line: a tidy.py that starts with
    // "#!/bin/sh" is left out.
    if (script && extensionOf(script->runner) == file.substr(dot)) scripts.push_back(*script);
  }
  ::closedir(directory);
  // readdir() promises no order, so sorting keeps the list steady between calls.
  std::sort(scripts.begin(), scripts.end(),
            [](const ScriptFile& a, const ScriptFile& b) { return a.name < b.name; });
  return scripts;
}

// A file whose first line names another runner than its extension is passed over, and the search
// goes on with the next extension.
std::optional<ScriptFile> findScript(const std::string& folder, const std::string& name) {
  if (!isScriptName(name)) return std::nullopt;
  for (const auto& [runner, extension] : scriptRunners()) {
    auto text = platform::readFileBytesIfAny(folder + "/" + name + extension);
    if (!text) continue;
    auto script = parseScriptFile(name, *text);
    if (script && script->runner == runner) return script;
  }
  return std::nullopt;
}

// Starts from the stored script, or an empty sh one, and changes only what `spec` carries. Every
// check comes before the first change on disk, so a refused record leaves the files alone.
std::variant<ScriptFile, std::string> writeScript(const std::string& folder,
                                                  const link::VantleScriptSpec& spec) {
  if (!isScriptName(spec.name)) {
    return "A script's name is one line without \"/\", not starting with \".\": \"" + spec.name +
           "\"";
  }
  std::optional<ScriptFile> existing = findScript(folder, spec.name);
  ScriptFile script = existing.value_or(ScriptFile{spec.name, "sh", json::object(), ""});
  if (spec.runner) {
    if (!extensionOf(*spec.runner)) {
      std::string names;
      for (const auto& [runner, extension] : scriptRunners())
        names.append(names.empty() ? "" : ", ").append(runner);
      return "The runner \"" + *spec.runner + "\" is not one of " + names;
    }
    script.runner = *spec.runner;
  }
  if (spec.code) {
    // A script whose code is still empty can be filled without `replace`. Changing only settings
    // never needs it.
    if (existing && !existing->code.empty() && !spec.replace.value_or(false)) {
      return "The script \"" + spec.name + "\" has code already; --replace overwrites it";
    }
    script.code = *spec.code;
    // Ends the code with a line break, but leaves empty code empty.
    if (!script.code.empty() && script.code.back() != '\n') script.code.push_back('\n');
  }
  for (const auto& [member, value] :
       {std::pair{"description", spec.description}, {"extensions", spec.extensions}}) {
    if (!value) continue;
    if (!isOneLine(*value)) return std::string(member) + " must be one line";
    // The word "none" clears the member just as an empty text does, so it cannot be stored as a
    // description.
    if (value->empty() || *value == "none") {
      script.settings.erase(member);
    } else {
      script.settings[member] = *value;
    }
  }
  if (spec.key) {
    if (*spec.key == "none") {
      // The size is tested first, so [0] is reached only for one-byte texts. The cast is needed
      // because isalnum() is undefined for negative values.
      script.settings.erase("key");
    } else if (spec.key->size() != 1 || !std::isalnum(static_cast<unsigned char>((*spec.key)[0]))) {
      return "key takes one letter or digit, or none, not \"" + *spec.key + "\"";
    } else {
      script.settings["key"] = *spec.key;
    }
  }
  for (const auto& [member, value] :
       {std::pair{"minFiles", spec.minFiles}, {"maxFiles", spec.maxFiles}}) {
    if (!value) continue;
    if (*value < 0) return std::string(member) + " takes 0 or more";
    script.settings[member] = *value;
  }
  for (const auto& [member, value] : {std::pair{"filesOnly", spec.filesOnly},
                                      {"dirsOnly", spec.dirsOnly},
                                      {"confirm", spec.confirm},
                                      {"sequential", spec.sequential},
                                      {"showOutput", spec.showOutput}}) {
    // False is stored too, not erased.
    if (value) script.settings[member] = *value;
  }
  // The extension is there to dereference: the runner is "sh", was read from a file by
  // parseScriptFile, or passed the check above.
  const std::string path = folder + "/" + spec.name + *extensionOf(script.runner);
  if (int error = platform::makeFolders(folder, 0700); error != 0) {
    return "The scripts folder " + folder + " cannot be made: " + std::strerror(error);
  }
  // Mode 0700 lets the owner run the file directly.
  if (int error = platform::writeFileAtomically(path, scriptFileText(script), 0700)) {
    return "The script " + path + " cannot be written: " + std::strerror(error);
  }
  // Another runner is another extension: the old file goes once the new one is written.
  if (existing && existing->runner != script.runner) {
    ::unlink((folder + "/" + spec.name + *extensionOf(existing->runner)).c_str());
  }
  return script;
}

// Goes through findScript, so a file that it does not recognise as a script is not removed.
std::optional<std::string> deleteScript(const std::string& folder, const std::string& name) {
  auto script = findScript(folder, name);
  if (!script) return "No script named \"" + name + "\"";
  const std::string path = folder + "/" + name + *extensionOf(script->runner);
  if (::unlink(path.c_str()) != 0) {
    return "The script " + path + " cannot be removed: " + std::strerror(errno);
  }
  return std::nullopt;
}

// The name and runner are set after the settings are copied, so a setting line called "name" in
// the file cannot replace the real one.
json scriptJson(const ScriptFile& script, bool withCode) {
  json record = script.settings;
  record["name"] = script.name;
  record["runner"] = script.runner;
  if (withCode) record["code"] = script.code;
  return record;
}

}  // namespace vantle::app
