// The settings requests: the schema (narrowed by a plain-language query), the interface
// settings, and one setting read or changed by key. A change is written to the preferences file
// at once; the app's own behaviour reads the file where it uses a setting.
#include <sstream>

#include "app/answers/answers.hpp"
#include "app/preferences/preferences_file.hpp"
#include "app/preferences/settings_schema.hpp"
#include "link/ascii_case.hpp"

namespace vantle::app {
namespace {

using nlohmann::json;

// Words of a query that say nothing about which setting is meant.
bool isFillerWord(const std::string& word) {
  static const char* const kFiller[] = {"a",   "an", "the", "of", "in",    "on",   "to",
                                        "for", "at", "and", "or", "under", "with", "is"};
  for (const char* filler : kFiller) {
    // The comparison is case-sensitive against lower-case fillers, so it relies on queryWords
    // having lowered the text first.
    if (word == filler) return true;
  }
  // One-byte words are dropped as well, since a single letter would be found in nearly every
  // setting's text.
  return word.size() < 2;
}

// How many of the query's words the setting's key, texts and values mention.
int matchScore(const SettingSpec& spec, const std::vector<std::string>& words) {
  // The text is lowered just as the query words are, so case plays no part. The spaces between the
  // fields keep a word from matching across the end of one and the start of the next.
  std::string haystack = link::asciiLowered(spec.key + " " + spec.pane + " " + spec.section + " " +
                                            spec.title + " " + spec.subtitle + " " + spec.note);
  for (const std::string& name : spec.allowed)
    haystack.append(" ").append(link::asciiLowered(name));
  int score = 0;
  for (const std::string& word : words) {
    // "buttons" finds "button", "icons" finds "icon".
    std::string stem =
        word.size() > 3 && word.back() == 's' ? word.substr(0, word.size() - 1) : word;
    // This finds parts of words too: "icon" also counts inside "iconic". A word adds one point
    // however often the text repeats it, but a word typed twice in the query adds two.
    if (haystack.find(stem) != std::string::npos) ++score;
  }
  return score;
}

// The query is lowered and split at whitespace. No query and a query of nothing but fillers ("in
// the") both give an empty list, which answerSettings takes as a request for the whole schema.
std::vector<std::string> queryWords(const std::optional<std::string>& query) {
  std::vector<std::string> words;
  if (!query) return words;
  std::istringstream in(link::asciiLowered(*query));
  for (std::string word; in >> word;) {
    if (!isFillerWord(word)) words.push_back(word);
  }
  return words;
}

std::string settingLine(const SettingSpec& spec, const json& preferences) {
  return spec.key + " = " + settingValueText(settingValue(spec, preferences)) + "  (" + spec.pane +
         " › " + spec.section + " › " + spec.title + ")";
}

// The status lines and the payload entries follow the order of `specs`. With no specs, `empty`
// becomes the status and the payload still holds a "settings" array, with nothing in it.
link::VantleResponse settingsList(const std::vector<const SettingSpec*>& specs,
                                  const json& preferences, const std::string& empty) {
  json entries = json::array();
  std::string status;
  for (const SettingSpec* spec : specs) {
    entries.push_back(settingJson(*spec, preferences));
    if (!status.empty()) status.push_back('\n');
    status.append(settingLine(*spec, preferences));
  }
  link::VantleResponse response;
  response.status = status.empty() ? empty : status;
  response.payload = json({{"settings", entries}}).dump();
  return response;
}

link::VantleResponse oneSetting(const SettingSpec& spec, const json& preferences) {
  link::VantleResponse response;
  response.status = spec.key + " = " + settingValueText(settingValue(spec, preferences));
  response.payload = settingJson(spec, preferences).dump();
  return response;
}

// The agent switch is the user's alone: it changes through the vantle://mcp/ URLs, which ask.
bool isAgentSwitch(const std::string& key) {
  return key == "mcpEnabled" || key == "mcpAllowScripts";
}

}  // namespace

link::VantleResponse answerSettings(const std::string& preferencesFile,
                                    const link::VantleRequest& request) {
  const std::string action = request.action.value_or("");
  json preferences = readPreferencesOrDefaults(preferencesFile);

  if (action == "schema" || action == "ui") {
    // The query narrows only "schema"; "ui" ignores it and lists the interface settings in full.
    std::vector<std::string> words = queryWords(action == "schema" ? request.query : std::nullopt);
    std::vector<std::pair<int, const SettingSpec*>> chosen;
    for (const SettingSpec& spec : settingsSchema()) {
      if (action == "ui" && !spec.interface) continue;
      // Without words each setting scores 1, so none is filtered out. With words, a setting that
      // mentions none of them scores 0 and is left out.
      int score = words.empty() ? 1 : matchScore(spec, words);
      if (score > 0) chosen.emplace_back(score, &spec);
    }
    // Best matches come first, and the stable sort keeps equal scores in schema order. For "sound
    // in menus" the words are "sound" and "menus": a setting mentioning both scores 2 and goes
    // ahead of those scoring 1.
    std::stable_sort(chosen.begin(), chosen.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<const SettingSpec*> specs;
    for (const auto& [score, spec] : chosen) specs.push_back(spec);
    return settingsList(specs, preferences,
                        "No setting matches \"" + request.query.value_or("") + "\"");
  }
  if (action != "get" && action != "set") {
    return failure("Unknown settings action \"" + action + "\": use schema, ui, get or set");
  }
  const std::string key = request.key.value_or("");
  // This comes before the lookup and any write, and it stops "set" alone: "get" goes on to
  // findSetting with these keys.
  if (action == "set" && isAgentSwitch(key)) {
    return failure(key +
                   " is not changed through settings: vantle://mcp/start and vantle://mcp/stop "
                   "change it, and ask you first");
  }
  const SettingSpec* spec = findSetting(key);
  if (spec == nullptr) {
    return failure("Unknown setting \"" + key + "\": vantle settings schema lists them");
  }
  if (action == "get") return oneSetting(*spec, preferences);

  if (!request.value) return failure("settings set needs a value");
  // The value is parsed against the setting's spec before the file is changed, so a rejected value
  // leaves the preferences as they were.
  auto parsed = parseSettingValue(*spec, *request.value);
  if (auto* reason = std::get_if<std::string>(&parsed)) return failure(*reason);
  const json value = std::get<json>(parsed);
  // The callback changes one key in the preferences it is handed and leaves the others alone. It
  // copies the result over the earlier read, so that the reply below shows the new value, and
  // returns an empty optional because it has no objection of its own.
  auto refusal = changePreferences(preferencesFile, [&](json& stored) {
    stored[spec->key] = value;
    preferences = stored;
    return std::optional<std::string>();
  });
  if (refusal) return failure(*refusal);
  return oneSetting(*spec, preferences);
}

}  // namespace vantle::app
