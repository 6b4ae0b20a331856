// The search window's keyboard shortcuts: listed, changed one at a time, and reset. A changed
// shortcut is kept in the preferences under "shortcuts" (action name to key text, "none" for a
// cleared one); an action that is not there has its default.
#include <algorithm>
#include <sstream>

#include "app/answers/answers.hpp"
#include "app/preferences/preferences_file.hpp"
#include "app/preferences/settings_schema.hpp"
#include "link/ascii_case.hpp"

namespace vantle::app {
namespace {

using nlohmann::json;

// One action that can have a shortcut. The name is both the key under "shortcuts" and what a
// request calls the action; defaultKeys must already be in the form normalizedShortcut writes,
// because it is compared as plain text and never normalized.
struct ShortcutSpec {
  const char* name;
  const char* title;
  const char* defaultKeys;
};

// The list answer follows the order of this table. A name is also a stored key, so renaming one
// leaves its entry in the preferences unread and the action back at its default.
constexpr ShortcutSpec kShortcuts[] = {
    {"openSelection", "Open", "return"},
    {"showInFinder", "Show in the file manager", "cmd+return"},
    {"openInEditor", "Open in the editor", "opt+return"},
    {"openInTerminal", "Open in the terminal", "ctrl+return"},
    {"shelve", "Send to the shelf", "shift+return"},
    {"quickLook", "Preview", "space"},
    {"vt_copyPaths", "Copy paths", "cmd+shift+c"},
    {"vt_copyNames", "Copy names", "cmd+opt+c"},
    {"sortByRelevance", "Sort by relevance", "ctrl+0"},
    {"sortByName", "Sort by name", "ctrl+1"},
    {"sortByDate", "Sort by date", "ctrl+2"},
    {"sortBySize", "Sort by size", "ctrl+3"},
};

// Keys the window listens for that are not shortcuts of their own.
constexpr const char* kOtherKeys[] = {"escape: close the window",
                                      "tab: complete the selected folder into the query",
                                      "up, down: move the selection", "cmd+a: select every result"};

// The position of a modifier here is its index in the held flags of normalizedShortcut, so the
// array and the two literal 4s there must change together.
constexpr const char* kModifierOrder[] = {"cmd", "ctrl", "opt", "shift"};

// Matches the name exactly, case included. The pointer leads into kShortcuts, so answerShortcuts
// can tell an action from the others by comparing addresses.
const ShortcutSpec* findShortcut(const std::string& name) {
  for (const ShortcutSpec& spec : kShortcuts) {
    if (name == spec.name) return &spec;
  }
  return nullptr;
}

// Expects text already lowercased: "Return" would not match here. Accepts a word from the list, f1
// to f12, or one printable character.
bool isNamedKey(const std::string& key) {
  static const char* const kNamed[] = {"return", "space",  "tab",     "escape", "delete",
                                       "up",     "down",   "left",    "right",  "home",
                                       "end",    "pageup", "pagedown"};
  for (const char* named : kNamed) {
    if (key == named) return true;
  }
  // The number is written back and compared with the text, because atoi ignores leading zeros and
  // trailing letters: "f01" and "f1x" both read as 1, but "1" differs from "01" and "1x". "f13"
  // fails the range, and a lone "f" is left to the last test.
  if (key.size() >= 2 && key.size() <= 3 && key[0] == 'f') {
    int number = std::atoi(key.c_str() + 1);
    return number >= 1 && number <= 12 && std::to_string(number) == key.substr(1);
  }
  // The plus sign separates the parts of a shortcut, so it cannot be a key itself. A blank is not
  // graphic either; it has to be written as "space".
  return key.size() == 1 && std::isgraph(static_cast<unsigned char>(key[0])) && key != "+";
}

// "Cmd+Shift+E" as "cmd+shift+e": the modifiers in a fixed order, then the one key; none when the
// text is not a shortcut.
std::optional<std::string> normalizedShortcut(const std::string& text) {
  std::vector<std::string> parts;
  // Splitting at each plus turns "cmd+shift+e" into three parts. A trailing plus adds no empty
  // part, so "cmd+" leaves "cmd" as the key, which isNamedKey refuses.
  std::stringstream in(link::asciiLowered(text));
  for (std::string part; std::getline(in, part, '+');) parts.push_back(part);
  // Empty text yields no parts at all, and back() needs at least one.
  if (parts.empty()) return std::nullopt;
  std::string key = parts.back();
  if (key == "enter") key = "return";
  if (key == "esc") key = "escape";
  if (!isNamedKey(key)) return std::nullopt;
  bool held[4] = {};
  // Stops before the last part, which is the key. A repeated modifier sets the same flag again, so
  // "cmd+cmd+e" becomes "cmd+e"; an empty part, as in "+e", is no modifier and refuses the whole
  // text.
  for (size_t at = 0; at + 1 < parts.size(); ++at) {
    std::string modifier = parts[at];
    if (modifier == "command" || modifier == "super") modifier = "cmd";
    if (modifier == "option" || modifier == "alt") modifier = "opt";
    if (modifier == "control") modifier = "ctrl";
    auto found = std::find(std::begin(kModifierOrder), std::end(kModifierOrder), modifier);
    if (found == std::end(kModifierOrder)) return std::nullopt;
    held[found - std::begin(kModifierOrder)] = true;
  }
  std::string shortcut;
  // Writing from the flags rather than from the parts gives one spelling for each combination:
  // "Shift+Alt+C" and "alt+shift+c" both end as "opt+shift+c". The conflict check in
  // answerShortcuts depends on that.
  for (int at = 0; at < 4; ++at) {
    if (held[at]) shortcut.append(kModifierOrder[at]).append("+");
  }
  return shortcut + key;
}

// The shortcut in force: the stored one when it can be read, else the default. A missing or
// wrongly typed entry is passed over rather than reported.
std::string currentShortcut(const ShortcutSpec& spec, const json& preferences) {
  auto stored = preferences.find("shortcuts");
  if (stored != preferences.end() && stored->is_object()) {
    auto keys = stored->find(spec.name);
    if (keys != stored->end() && keys->is_string()) {
      std::string text = keys->get<std::string>();
      if (text == "none") return text;
      // Stored text is normalized again, so an entry written by hand as "Command+E" still compares
      // equal to "cmd+e"; text that is no shortcut falls through to the default.
      if (auto shortcut = normalizedShortcut(text)) return *shortcut;
    }
  }
  return spec.defaultKeys;
}

// Builds the same list twice, as lines of text for the status and as JSON for the payload. It also
// answers a set or reset, with the preferences as they are after the change.
link::VantleResponse shortcutList(const json& preferences) {
  json entries = json::array();
  std::string status;
  for (const ShortcutSpec& spec : kShortcuts) {
    std::string keys = currentShortcut(spec, preferences);
    entries.push_back({{"name", spec.name},
                       {"title", spec.title},
                       {"shortcut", keys},
                       {"default", spec.defaultKeys}});
    status.append(spec.name).append(": ").append(keys);
    // A std::string is on the left, so this compares the text and not the addresses.
    if (keys != spec.defaultKeys) status.append(" (default ").append(spec.defaultKeys).append(")");
    status.push_back('\n');
  }
  status.append("Other keys:");
  for (const char* other : kOtherKeys) status.append("\n  ").append(other);
  link::VantleResponse response;
  response.status = status;
  response.payload = json({{"shortcuts", entries}, {"otherKeys", kOtherKeys}}).dump();
  return response;
}

}  // namespace

// Checks the action, then the name, then the keys, and writes only when all of them hold. A
// refused request leaves the preferences as they were.
link::VantleResponse answerShortcuts(const std::string& preferencesFile,
                                     const link::VantleRequest& request) {
  const std::string action = request.action.value_or("");
  json preferences = readPreferencesOrDefaults(preferencesFile);
  if (action == "list") return shortcutList(preferences);
  if (action != "set" && action != "reset") {
    return failure("Unknown shortcuts action \"" + action + "\": use list, set or reset");
  }

  // Stays null only for a reset without a name, which means every shortcut; a set without a name
  // is refused below.
  const ShortcutSpec* spec = nullptr;
  if (request.key) {
    spec = findShortcut(*request.key);
    if (spec == nullptr) {
      return failure("Unknown shortcut \"" + *request.key + "\": vantle shortcut list names them");
    }
  } else if (action == "set") {
    return failure("shortcut set needs the action's name");
  }

  std::optional<std::string> keys;  // what to store; none to remove the entry
  if (action == "set") {
    // A set without a value becomes empty text, which normalizedShortcut refuses. "default" leaves
    // keys unset, so the entry is removed further down.
    std::string text = link::asciiLowered(request.value.value_or(""));
    if (text == "none") {
      keys = "none";
    } else if (text != "default") {
      keys = normalizedShortcut(text);
      if (!keys) {
        return failure("\"" + request.value.value_or("") +
                       "\" is not a shortcut: modifiers (cmd, opt, ctrl, shift) and one key "
                       "joined by +, such as cmd+shift+e; none clears it, default restores it");
      }
      for (const ShortcutSpec& other : kShortcuts) {
        // Compares with what each other action uses now, stored or default: giving ctrl+1 to
        // quickLook is refused while sortByName still has it. Setting an action to the keys it
        // already has is allowed.
        if (&other != spec && currentShortcut(other, preferences) == *keys) {
          return failure(*keys + " is already the shortcut of " + other.name);
        }
      }
    }
  }
  // The edit is made on the document handed to the callback, not on the copy read above. The empty
  // optional it returns means the callback itself has no objection.
  auto refusal = changePreferences(preferencesFile, [&](json& stored) {
    json& shortcuts = stored["shortcuts"];
    // Looking up a missing key with [] creates a null value, so both a first change and an entry
    // of the wrong type start from an empty object here.
    if (!shortcuts.is_object()) shortcuts = json::object();
    if (spec == nullptr) {
      shortcuts = json::object();
    } else if (keys) {
      shortcuts[spec->name] = *keys;
    } else {
      shortcuts.erase(spec->name);
    }
    // Keeps the changed document, so that the list answered below shows the new shortcut and not
    // the old one.
    preferences = stored;
    return std::optional<std::string>();
  });
  if (refusal) return failure(*refusal);
  return shortcutList(preferences);
}

}  // namespace vantle::app
