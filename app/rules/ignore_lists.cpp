// The ignore lists in the preferences file.
#include "app/rules/ignore_lists.hpp"

#include <unistd.h>

#include <algorithm>

#include "app/preferences/cloud_folder_switches.hpp"
#include "app/preferences/preferences_file.hpp"
#include "link/json_fields.hpp"
#include "platform/paths.hpp"
#include "platform/user_folders.hpp"

namespace vantle::app {
namespace {

using nlohmann::json;

constexpr const char* kPatternsKey = "ignoreLists";
constexpr const char* kPrefixKey = "blocklistPrefix";
constexpr const char* kContainsKey = "blocklistContains";
constexpr const char* kExcludedKey = "excludedPaths";
// What older preferences kept: folders and folder names whose contents were left out.
constexpr const char* kOldFoldersKey = "ignoredFolders";
constexpr const char* kOldNamesKey = "ignoredFolderNames";

using link::json_fields::textList;

// An empty array passes, while a single item that is not a string disqualifies the whole list.
bool isTextList(const json& value) {
  return value.is_array() &&
         std::all_of(value.begin(), value.end(), [](const json& item) { return item.is_string(); });
}

// The "/" at the end ties a prefix to one folder: "/h/.cache/" covers "/h/.cache/x" but not
// "/h/.cache2/x".
std::vector<std::string> defaultPrefixes(const RuleFolders& folders) {
  return {folders.cacheHome + "/", folders.dataHome + "/Trash/", folders.stateHome + "/vantle/"};
}

// The "/" on both sides makes a line match a whole component: "/.git/" occurs in "/p/.git/config"
// but not in "/p/.github/x" or "/p/.gitignore".
std::vector<std::string> defaultContains() {
  std::vector<std::string> lines;
  for (std::string name : {".git", ".hg", ".svn", "__pycache__", ".cache", ".Trash"}) {
    lines.push_back("/" + name + "/");
  }
  // The name depends on the user who runs the program: user id 1000 gives "/.Trash-1000/".
  lines.push_back("/.Trash-" + std::to_string(::getuid()) + "/");
  return lines;
}

std::string keyRefusal(const std::string& key) {
  return "The preferences key " + key +
         " does not hold a list of texts; fix it or remove it, then try again";
}

// The refusal for a key that is there but is not a list of texts, or nothing.
std::optional<std::string> checkListKey(const json& preferences, const char* key) {
  auto found = preferences.find(key);
  if (found != preferences.end() && !isTextList(*found)) return keyRefusal(key);
  return std::nullopt;
}

}  // namespace

// A text that is still empty marks the first line. After it the text holds at least two quotes, so
// even an empty line gets its comma.
std::string quoted(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    if (!text.empty()) text.append(", ");
    text.append("\"").append(line).append("\"");
  }
  return text;
}

// Only the home folder follows the argument; the other three come from the platform, whatever home
// is passed.
RuleFolders RuleFolders::forHome(const std::string& home) {
  return {platform::standardizePath(home), platform::cacheHome(), platform::dataHome(),
          platform::stateHome()};
}

ListId ListId::scopeList(std::string key) {
  ListId list;
  list.key = std::move(key);
  return list;
}

ListId ListId::blocklistPrefix() {
  ListId list;
  list.kind = ListKind::prefix;
  return list;
}

ListId ListId::blocklistContains() {
  ListId list;
  list.kind = ListKind::contains;
  return list;
}

std::string ListId::name() const {
  switch (kind) {
    case ListKind::prefix:
      return "blocklist-prefix";
    case ListKind::contains:
      return "blocklist-contains";
    // A scope list has no fixed name, so it leaves the switch and answers with its key.
    case ListKind::patterns:
      break;
  }
  return key;
}

// The result refers into this object, so a caller that outlives it must copy. A scope without a
// list gets the shared empty vector, which is static for that reason.
const std::vector<std::string>& StoredLists::lines(const ListId& list) const {
  static const std::vector<std::string> none;
  if (list.kind == ListKind::prefix) return prefixes;
  if (list.kind == ListKind::contains) return contains;
  auto found = patterns.find(list.key);
  return found == patterns.end() ? none : found->second;
}

// Each blocklist comes whole from one source, with nothing merged: the first key for which
// textList gives a list wins, even if that list is empty, and the defaults step in when neither
// key gives one.
StoredLists readStoredLists(const json& preferences, const RuleFolders& folders) {
  StoredLists lists;
  if (auto found = preferences.find(kPatternsKey);
      found != preferences.end() && found->is_object()) {
    for (const auto& [list, lines] : found->items()) {
      // A damaged scope list is passed over here and the others still count; applyIgnoreChange
      // refuses to edit it instead.
      if (isTextList(lines)) lists.patterns[list] = lines.get<std::vector<std::string>>();
    }
  }
  if (auto lines = textList(preferences, kPrefixKey)) {
    lists.prefixes = *lines;
  } else if (auto folderPaths = textList(preferences, kOldFoldersKey)) {
    for (std::string folder : *folderPaths) {
      while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
      if (folder.empty() || folder.front() != '/') continue;
      // "/a/b//" has been cut to "/a/b" and becomes "/a/b/". "/" stays as it is, because "//"
      // would not match "/a".
      lists.prefixes.push_back(folder == "/" ? folder : folder + "/");
    }
  } else {
    lists.prefixes = defaultPrefixes(folders);
    lists.prefixesAreDefaults = true;
  }
  if (auto lines = textList(preferences, kContainsKey)) {
    lists.contains = *lines;
  } else if (auto names = textList(preferences, kOldNamesKey)) {
    for (const std::string& name : *names) {
      // A name with a "/" in it cannot be one component, so it is dropped, as is an empty one.
      if (!name.empty() && name.find('/') == std::string::npos) {
        lists.contains.push_back("/" + name + "/");
      }
    }
  } else {
    lists.contains = defaultContains();
    lists.containsAreDefaults = true;
  }
  lists.excludedPaths = textList(preferences, kExcludedKey).value_or(std::vector<std::string>{});
  lists.cloudFoldersOff = disabledCloudFolders(preferences);
  return lists;
}

// The key is passed on as written beside the standardized root, so a rule can be reported and
// looked up under the name the preferences use.
IgnoreRules rulesOf(const StoredLists& lists, const RuleFolders& folders) {
  IgnoreListLines lines;
  lines.prefixes = lists.prefixes;
  lines.contains = lists.contains;
  lines.excludedPaths = lists.excludedPaths;
  lines.cloudFoldersOff = lists.cloudFoldersOff;
  for (const auto& [list, patterns] : lists.patterns) {
    std::string root;
    if (list == "home") {
      root = platform::standardizePath(folders.home);
    } else if (!list.empty() && list.front() == '/') {
      root = platform::standardizePath(list);
    } else {
      continue;  // a list of a scope this app does not have
    }
    lines.patterns.push_back({list, root, patterns});
  }
  return IgnoreRules(lines);
}

IgnoreRules loadIgnoreRules(const std::string& preferencesFile, const RuleFolders& folders) {
  return rulesOf(readStoredLists(readPreferencesOrDefaults(preferencesFile), folders), folders);
}

// A prefix is compared with absolute paths, so one without a leading "/" could not match. Pattern
// lines are checked for emptiness alone: a comment or an unreadable pattern is accepted and
// matches nothing.
std::optional<std::string> refusedLine(ListKind kind, const std::string& line) {
  if (line.empty()) return "An empty line is not a rule";
  if (kind == ListKind::prefix && line.front() != '/') {
    return "blocklist-prefix takes absolute path prefixes, and \"" + line +
           "\" does not start with /";
  }
  if (kind == ListKind::contains && line == "!") {
    return "\"!\" alone lets nothing in: put the text to let in after it";
  }
  return std::nullopt;
}

// Edits run in order and each reads the preferences again, so a second edit of the same list
// builds on the first. Within an edit removals come before additions: with "a", "b" stored,
// removing and adding "a" leaves "b", "a", which matters for patterns, where the last match
// decides.
std::optional<std::string> applyIgnoreChange(json& preferences, const RuleFolders& folders,
                                             const IgnoreChange& change, ChangeOutcome* outcome) {
  // Stands in when the caller passes no outcome. The outcome fills up as the edits run, so after a
  // refusal it may list changes that must not be reported as made.
  ChangeOutcome ignored;
  ChangeOutcome& done = outcome ? *outcome : ignored;
  for (const IgnoreChange::Lines& edit : change.lines) {
    const char* key = edit.list.kind == ListKind::prefix     ? kPrefixKey
                      : edit.list.kind == ListKind::contains ? kContainsKey
                                                             : kPatternsKey;
    // This check has to come before the read below: readStoredLists skips a damaged list, and
    // writing the result back would replace what the user had there.
    if (edit.list.kind == ListKind::patterns) {
      auto found = preferences.find(kPatternsKey);
      if (found != preferences.end()) {
        if (!found->is_object()) {
          return std::string("The preferences key ") + kPatternsKey +
                 " does not hold an object of lists; fix it or remove it, then try again";
        }
        auto list = found->find(edit.list.key);
        if (list != found->end() && !isTextList(*list)) {
          return keyRefusal(std::string(kPatternsKey) + " member \"" + edit.list.key + "\"");
        }
      }
    } else if (auto refusal = checkListKey(preferences, key)) {
      return refusal;
    }

    // For a blocklist not yet stored under its new key this yields the older key's lines or the
    // defaults, so the first added line is saved together with them. The copy is needed because
    // the StoredLists is a temporary.
    std::vector<std::string> lines = readStoredLists(preferences, folders).lines(edit.list);
    std::vector<std::string> missing;
    // All lines are looked up before one is erased, so the refusal can name everything that is
    // missing. The text must be equal byte for byte.
    for (const std::string& line : edit.remove) {
      if (std::find(lines.begin(), lines.end(), line) == lines.end()) missing.push_back(line);
    }
    if (!missing.empty()) {
      return quoted(missing) + (missing.size() == 1 ? " is" : " are") + " not in the list " +
             edit.list.name() + "; nothing was changed";
    }
    for (const std::string& line : edit.remove) {
      // Takes out every copy of the line, should the stored list hold duplicates.
      lines.erase(std::remove(lines.begin(), lines.end(), line), lines.end());
      done.removed.push_back(line);
    }
    for (const std::string& line : edit.add) {
      if (auto refusal = refusedLine(edit.list.kind, line)) return refusal;
      // The list grows as lines are added, so a line given twice is added once and then reported
      // as already there. A line found here keeps its old position.
      if (std::find(lines.begin(), lines.end(), line) != lines.end()) {
        done.alreadyThere.push_back(line);
        continue;
      }
      lines.push_back(line);
      done.added.push_back(line);
    }

    if (edit.list.kind == ListKind::patterns) {
      json& lists = preferences[kPatternsKey];
      // Any other value was refused above, so this turns the null that operator[] just made for a
      // missing key into an object.
      if (!lists.is_object()) lists = json::object();
      // A scope list has no defaults, so an empty one means the same as none and its key can go.
      if (lines.empty()) {
        lists.erase(edit.list.key);
      } else {
        lists[edit.list.key] = lines;
      }
    } else {
      // Written even when empty, unlike a scope list: without the key the next read would fall
      // back to the older key or the defaults.
      preferences[key] = lines;
      // The new key holds what the older one said from now on.
      const char* older = edit.list.kind == ListKind::prefix ? kOldFoldersKey : kOldNamesKey;
      if (auto found = preferences.find(older); found != preferences.end() && isTextList(*found)) {
        preferences.erase(older);
      }
    }
  }

  if (!change.exclude.empty() || !change.dropExcluded.empty()) {
    if (auto refusal = checkListKey(preferences, kExcludedKey)) return refusal;
    std::vector<std::string> paths =
        textList(preferences, kExcludedKey).value_or(std::vector<std::string>{});
    // A path that is not there is passed over without a refusal, unlike a line to remove. Dropping
    // comes first, so a path in both lists ends up excluded.
    for (const std::string& path : change.dropExcluded) {
      paths.erase(std::remove(paths.begin(), paths.end(), path), paths.end());
    }
    for (const std::string& path : change.exclude) {
      if (std::find(paths.begin(), paths.end(), path) != paths.end()) {
        done.alreadyExcluded.push_back(path);
        continue;
      }
      paths.push_back(path);
      done.excluded.push_back(path);
    }
    preferences[kExcludedKey] = paths;
  }
  for (const std::string& path : change.cloudFoldersOn) {
    if (auto refusal = setCloudFolderEnabled(preferences, path, true)) return refusal;
  }
  return std::nullopt;
}

}  // namespace vantle::app
