// The app's settings and the reading of their values.
#include "app/preferences/settings_schema.hpp"

#include <algorithm>
#include <cctype>
#include <set>

#include "link/ascii_case.hpp"
#include "link/decimal_integer.hpp"

namespace vantle::app {
namespace {

using nlohmann::json;

// The names that both actionBarActions and menuActions accept. Their defaults share these out,
// four to each, but a user may put any of them in either list.
const std::vector<std::string> kActions = {"open",   "reveal",   "copyPath", "quickLook",
                                           "editor", "terminal", "shelve",   "scripts"};

// Builds the spec of an on/off setting, with no allowed names, no range and no note. The
// initializer is positional, so it must follow the field order of SettingSpec; a field added in
// the middle of that struct shifts the values here and in buildSchema.
SettingSpec boolean(std::string key, bool value, std::string pane, std::string section,
                    std::string title, std::string subtitle, bool interface = false) {
  return {std::move(key),
          SettingType::boolean,
          value,
          {},
          0,
          0,
          std::move(pane),
          std::move(section),
          std::move(title),
          std::move(subtitle),
          interface,
          ""};
}

// Strips spaces and tabs only. A newline stays in the text, which lets the checks in
// parseSettingValue still find it.
std::string trimmed(const std::string& text) {
  size_t first = text.find_first_not_of(" \t");
  // Blank text has to leave here: substr would throw if it were given npos as its start.
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Used for the lists of names in refusals. The separator has a space, unlike the bare comma
// settingValueText writes.
std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) {
    if (!text.empty()) text.append(", ");
    text.append(name);
  }
  return text;
}

// The order of the push_back calls is the order callers see. Keys must be unique, since
// findSetting stops at the first match, and a renamed key no longer finds the value stored under
// the old one, so the setting falls back to its default.
std::vector<SettingSpec> buildSchema() {
  std::vector<SettingSpec> schema;
  schema.push_back(boolean("copyPathsWithTilde", true, "General", "Paths", "Copy paths with ~",
                           "Write the home folder as ~ in copied paths"));
  // These settings differ only in key, default, title and subtitle, so the loop supplies the rest.
  // shelfApp's default is the same text parseSettingValue puts in place of "stash"; the two must
  // change together.
  for (auto [key, value, title, subtitle] :
       std::vector<std::tuple<const char*, const char*, const char*, const char*>>{
           {"editorApp", "/usr/bin/editor", "Editor", "The app that opens files for editing"},
           {"terminalApp", "/usr/bin/x-terminal-emulator", "Terminal",
            "The app that opens folders in a terminal"},
           {"shelfApp", "vantle://stash", "Shelf",
            "Where files are sent to be kept for later; stash for Vantle's own Stash"}}) {
    schema.push_back({key,
                      SettingType::app,
                      value,
                      {},
                      0,
                      0,
                      "General",
                      "Open With",
                      title,
                      subtitle,
                      false,
                      "An app's path, its name or its identifier"});
  }
  schema.push_back(boolean("everythingEnabled", true, "Search", "Everything",
                           "Enable Everything index",
                           "Search every file on the local disks when a search asks for it"));
  // The sense is negative: true keeps new drives from being indexed, and the default false lets
  // them be.
  schema.push_back(boolean("disableAutomaticVolumeIndexing", false, "Drives", "Drives",
                           "Don't index new drives on their own",
                           "A drive plugged in for the first time waits until you turn it on"));
  schema.push_back(boolean("fileServerEnabled", false, "File Server", "File server",
                           "Turn on File server",
                           "Let your other computers search this one's index and download its "
                           "files over HTTPS, once paired"));
  // Both bounds are inclusive and cover the TCP port numbers except 0, which socket calls take as
  // a request for any free port.
  schema.push_back({"fileServerPort",
                    SettingType::integer,
                    29056,
                    {},
                    1,
                    65535,
                    "File Server",
                    "File server",
                    "Port",
                    "The TCP port the file server listens on",
                    false,
                    ""});
  schema.push_back(boolean("enableGlobalHotkey", true, "Keyboard", "Global hotkey",
                           "Use a global hotkey", "Bring up the search from any app"));
  // The default has to be one of the allowed names, because settingValue returns it without
  // checking it.
  schema.push_back({"triggerKeys",
                    SettingType::choice,
                    "double-cmd",
                    {"double-cmd", "double-opt", "double-ctrl", "double-shift", "custom"},
                    0,
                    0,
                    "Keyboard",
                    "Global hotkey",
                    "Trigger",
                    "The keys that bring up the search",
                    false,
                    "custom uses showAppKey"});
  // As a text setting it is checked for form only, so parsing accepts a text that names no real
  // key. It is also read independently of triggerKeys and keeps its value while another trigger is
  // chosen.
  schema.push_back({"showAppKey",
                    SettingType::text,
                    "cmd+space",
                    {},
                    0,
                    0,
                    "Keyboard",
                    "Global hotkey",
                    "Custom hotkey",
                    "The hotkey when the trigger is custom",
                    false,
                    ""});
  schema.push_back({"focusSearchKey",
                    SettingType::text,
                    "/",
                    {},
                    0,
                    0,
                    "Keyboard",
                    "Search window",
                    "Back to the search field",
                    "The key that returns to the search field",
                    false,
                    ""});
  // The empty default means no modifier is held. Empty text parses to the same empty array, so a
  // user can get back to it.
  schema.push_back({"focusSearchModifiers",
                    SettingType::list,
                    json::array(),
                    {"cmd", "opt", "ctrl", "shift"},
                    0,
                    0,
                    "Keyboard",
                    "Search window",
                    "Modifiers for it",
                    "Held with the key above",
                    false,
                    ""});
  // The bounds are inclusive: 1 and 10000 are accepted, 0 and 10001 are refused rather than
  // clamped.
  schema.push_back({"maxResults",
                    SettingType::integer,
                    200,
                    {},
                    1,
                    10000,
                    "Search",
                    "Results",
                    "Results shown",
                    "How many results the window lists",
                    false,
                    ""});
  schema.push_back({"sortResultsBy",
                    SettingType::choice,
                    "relevance",
                    {"relevance", "name", "date", "size"},
                    0,
                    0,
                    "Search",
                    "Results",
                    "Sort results by",
                    "The order of the results list",
                    false,
                    ""});
  // The last argument sets the interface flag, which the helper otherwise leaves false.
  schema.push_back(boolean("showActionBar", true, "Interface", "Below the results", "Action Bar",
                           "The row of buttons under the results", true));
  schema.push_back(boolean("showOpenWithRow", true, "Interface", "Below the results",
                           "Open With row", "The apps that can open the selection", true));
  schema.push_back(boolean("showScriptsRow", true, "Interface", "Below the results", "Scripts row",
                           "The scripts that can run on the selection", true));
  schema.push_back(boolean("doubleTapHidesRows", false, "Interface", "Below the results",
                           "Double-tap ⌥ hides the rows",
                           "Hides and shows the Action Bar, Open With and Scripts rows", true));
  // The array order matters, as it is the order of the buttons. Nothing here compares this list
  // with menuActions, so an action may be in both or in neither.
  schema.push_back({"actionBarActions", SettingType::list,
                    json::array({"open", "reveal", "copyPath", "quickLook"}), kActions, 0, 0,
                    "Interface", "Below the results", "Actions in the bar",
                    "The buttons of the Action Bar, in order", true,
                    "An action in neither list is in no menu"});
  schema.push_back({"menuActions", SettingType::list,
                    json::array({"editor", "terminal", "shelve", "scripts"}), kActions, 0, 0,
                    "Interface", "Below the results", "Actions in the ⋯ menu",
                    "The actions of the ⋯ menu, in order", true, ""});
  schema.push_back(boolean("showPreviewPanel", true, "Interface", "Preview", "Preview panel",
                           "The preview beside the results", true));
  schema.push_back(boolean("showStatusBar", true, "Interface", "Window", "Status bar",
                           "The match count and index state under the window", true));
  schema.push_back(boolean("showSearchHints", true, "Interface", "Window", "Search hints",
                           "Tips on the query syntax under the search field", true));
  schema.push_back(boolean("showDockIcon", false, "Interface", "App icon", "Dock icon",
                           "Show Vantle in the dock or task bar", true));
  schema.push_back(boolean("showMenuBarIcon", true, "Interface", "App icon", "Menu bar icon",
                           "Show Vantle's icon in the menu bar or tray", true));
  // The interface flag is independent of the type: this is a choice, yet it carries the flag as
  // the booleans above do.
  schema.push_back({"searchStyle",
                    SettingType::choice,
                    "bar",
                    {"bar", "window"},
                    0,
                    0,
                    "Interface",
                    "Window",
                    "Search bar or window",
                    "A slim bar over everything, or a window of its own",
                    true,
                    ""});
  return schema;
}

}  // namespace

// The schema is built on the first call and lives until the program ends. C++ makes that first
// initialization safe across threads, and the pointers findSetting hands out stay valid because
// the vector is not changed afterwards.
const std::vector<SettingSpec>& settingsSchema() {
  static const std::vector<SettingSpec> schema = buildSchema();
  return schema;
}

// The result points into the shared schema, so the caller does not own it and must test it for
// nullptr before use.
const SettingSpec* findSetting(const std::string& key) {
  for (const SettingSpec& spec : settingsSchema()) {
    if (spec.key == key) return &spec;
  }
  return nullptr;
}

// Names are matched without regard to ASCII case but returned in the schema's spelling, so
// "COPYPATH" is stored as copyPath. Callers tell success from refusal by the variant's
// alternative: even a text setting's value comes back as json, while a plain string is always a
// reason.
std::variant<json, std::string> parseSettingValue(const SettingSpec& spec,
                                                  const std::string& text) {
  // The lowered form serves the booleans and choices. Apps and texts go back to the original,
  // since lowering would damage a path.
  const std::string word = link::asciiLowered(trimmed(text));
  switch (spec.type) {
    case SettingType::boolean:
      if (word == "true" || word == "yes" || word == "on" || word == "1") return json(true);
      if (word == "false" || word == "no" || word == "off" || word == "0") return json(false);
      return spec.key + " takes true or false, not \"" + text + "\"";
    case SettingType::integer: {
      auto number = link::parseDecimalInteger(trimmed(text));
      // The empty optional is tested first, so the comparisons never read a missing number. With
      // the range 1 to 65535, 65536 gets the same refusal as a word.
      if (!number || *number < spec.minimum || *number > spec.maximum) {
        return spec.key + " takes a whole number from " + std::to_string(spec.minimum) + " to " +
               std::to_string(spec.maximum) + ", not \"" + text + "\"";
      }
      return json(*number);
    }
    case SettingType::choice:
      for (const std::string& name : spec.allowed) {
        if (link::asciiLowered(name) == word) return json(name);
      }
      return spec.key + " takes one of " + joined(spec.allowed) + ", not \"" + text + "\"";
    case SettingType::list: {
      json names = json::array();
      std::set<std::string> seen;
      size_t start = 0;
      // Blank text skips the loop and gives an empty list. The <= matters for a trailing comma:
      // "open," has 5 characters, so after the comma start is 5, one more empty piece is read, and
      // the list is refused.
      while (!trimmed(text).empty() && start <= text.size()) {
        // For the last piece find gives npos, which min turns into the text's length; start then
        // moves past the end and the loop stops.
        size_t comma = std::min(text.find(',', start), text.size());
        std::string piece = link::asciiLowered(trimmed(text.substr(start, comma - start)));
        auto name = std::find_if(
            spec.allowed.begin(), spec.allowed.end(),
            [&](const std::string& allowed) { return link::asciiLowered(allowed) == piece; });
        // One unknown or empty piece refuses the whole list, so a caller never gets a part of what
        // was typed.
        if (name == spec.allowed.end()) {
          return spec.key + " takes a comma separated list of " + joined(spec.allowed) +
                 ", not \"" + text + "\"";
        }
        // A repeated name is dropped and the first position kept: "open, reveal, Open" gives open,
        // reveal. The set holds the schema's spelling, so case does not hide a repeat.
        if (seen.insert(*name).second) names.push_back(*name);
        start = comma + 1;
      }
      return names;
    }
    case SettingType::app: {
      std::string app = trimmed(text);
      // The short name works for this one setting; for editorApp, "stash" stays an ordinary app
      // name.
      if (spec.key == "shelfApp" && link::asciiLowered(app) == "stash") app = "vantle://stash";
      // Only the form is checked, not whether such an app exists. The length is taken after
      // trimming and counts bytes.
      if (app.empty() || app.size() > 4096 || app.find('\n') != std::string::npos) {
        return spec.key + " takes an app's path, its name or its identifier";
      }
      return json(app);
    }
    case SettingType::text:
      // The length and the control characters are checked on the untrimmed text, so a tab is
      // refused even at the ends. The limit is in bytes: ⌥ takes three of the 200. Reading them as
      // unsigned char lets UTF-8 bytes through; where char is signed they would be negative and
      // fall below 0x20.
      if (trimmed(text).empty() || text.size() > 200 ||
          std::any_of(text.begin(), text.end(),
                      [](unsigned char c) { return c < 0x20 || c == 0x7f; })) {
        return spec.key + " takes a short text on one line";
      }
      return json(trimmed(text));
  }
  // Every enumerator returns inside the switch, so this is reached only if the type holds a value
  // outside the enum.
  return std::string("unknown setting type");
}

// Stored values pass the same rules as typed ones: the value is turned into text, parsed, and
// compared with what was stored. Preferences that are not an object, such as null, give the
// default.
json settingValue(const SettingSpec& spec, const json& preferences) {
  if (!preferences.is_object()) return spec.defaultValue;
  auto stored = preferences.find(spec.key);
  if (stored == preferences.end()) return spec.defaultValue;
  // A value of the right shape and one the setting accepts; anything else reads as the default.
  auto accepted = parseSettingValue(spec, settingValueText(*stored));
  // The comparison rejects what parsing would merely tidy up. A stored string "true" parses to the
  // boolean true, which is not equal to it, so the default is returned; so do "Date" for a choice
  // and an array with a repeated name.
  if (auto* value = std::get_if<json>(&accepted); value && *value == *stored) return *stored;
  return spec.defaultValue;
}

// The result can be given back to parseSettingValue, which settingValue relies on. Strings are
// returned bare, because dump would add quotes that no name matches.
std::string settingValueText(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_array()) {
    std::string text;
    for (const json& item : value) {
      if (!text.empty()) text.push_back(',');
      // An item that is not a string is written as JSON, so a stray 5 in a list becomes "5", which
      // the parser then refuses as a name.
      text.append(item.is_string() ? item.get<std::string>() : item.dump());
    }
    return text;
  }
  return value.dump();
}

json settingJson(const SettingSpec& spec, const json& preferences) {
  // Indexed by the enum's numeric value, so the order must match SettingType; a type added there
  // needs its name at the same place here.
  static const char* const kTypeNames[] = {"boolean", "integer", "choice", "list", "app", "text"};
  json entry = {{"key", spec.key},
                {"value", settingValue(spec, preferences)},
                {"default", spec.defaultValue},
                {"type", kTypeNames[static_cast<int>(spec.type)]},
                {"pane", spec.pane},
                {"section", spec.section},
                {"title", spec.title},
                {"subtitle", spec.subtitle}};
  // The optional members are left out instead of sent empty. The bounds depend on the type because
  // the other settings hold 0 and 0, which would read as a real range.
  if (!spec.allowed.empty()) entry["allowed"] = spec.allowed;
  if (spec.type == SettingType::integer) {
    entry["minimum"] = spec.minimum;
    entry["maximum"] = spec.maximum;
  }
  if (!spec.note.empty()) entry["note"] = spec.note;
  return entry;
}

}  // namespace vantle::app
