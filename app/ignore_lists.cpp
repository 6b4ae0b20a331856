// The ignore lists in the preferences file, and the ways to let an excluded path back in.
#include "app/ignore_lists.hpp"

#include <unistd.h>

#include <algorithm>

#include "app/cloud_folders.hpp"
#include "app/preferences_file.hpp"
#include "link/json_fields.hpp"
#include "platform/paths.hpp"
#include "platform/user_folders.hpp"

namespace vantle::app {
namespace {

using nlohmann::json;

// Turns the preferences JSON into ignore rules, edits the lists in it, and works out which edits
// would let an excluded path back in. Reading is lenient: lists of the wrong type are passed over,
// and missing ones come from older keys or defaults. Editing is strict: `applyIgnoreChange`
// refuses a key of the wrong type rather than overwrite it, and starts from the same lines the
// reader gives. `waysToInclude` changes nothing itself; it returns `IncludeWay` values whose
// `change` has the form `applyIgnoreChange` takes, with the folders to index again afterwards.
constexpr const char* kPatternsKey = "ignoreLists";
constexpr const char* kPrefixKey = "blocklistPrefix";
constexpr const char* kContainsKey = "blocklistContains";
constexpr const char* kExcludedKey = "excludedPaths";
// What older preferences kept: folders and folder names whose contents were left out.
constexpr const char* kOldFoldersKey = "ignoredFolders";
constexpr const char* kOldNamesKey = "ignoredFolderNames";

using link::json_fields::textList;

// An empty array passes, since `all_of` is true for no items; one number among the texts makes the
// whole list fail.
bool isTextList(const json& value) {
  return value.is_array() &&
         std::all_of(value.begin(), value.end(), [](const json& item) { return item.is_string(); });
}

// The slash at the end keeps a prefix to the folder's contents: /home/u/.cache/ is not the start
// of /home/u/.cached/x, while /home/u/.cache would be.
std::vector<std::string> defaultPrefixes(const RuleFolders& folders) {
  return {folders.cacheHome + "/", folders.dataHome + "/Trash/", folders.stateHome + "/vantle/"};
}

// A slash on both sides makes each name match a whole folder name: "/.git/" is found in
// /a/.git/config but not in /a/.github/x.
std::vector<std::string> defaultContains() {
  std::vector<std::string> lines;
  for (std::string name : {".git", ".hg", ".svn", "__pycache__", ".cache", ".Trash"}) {
    lines.push_back("/" + name + "/");
  }
  // Trash folders at the top of other mounted volumes carry the user's number, so user 1000 gets
  // "/.Trash-1000/".
  lines.push_back("/.Trash-" + std::to_string(::getuid()) + "/");
  return lines;
}

std::string keyRefusal(const std::string& key) {
  return "The preferences key " + key +
         " does not hold a list of texts; fix it or remove it, then try again";
}

// The refusal for a key that is there but is not a list of texts, or nothing.
std::optional<std::string> checkListKey(const json& preferences, const char* key) {
  // A missing key is no refusal: the edit then starts from the older key or the defaults.
  auto found = preferences.find(key);
  if (found != preferences.end() && !isTextList(*found)) return keyRefusal(key);
  return std::nullopt;
}

}  // namespace

// For messages only: the lines a and b give "a", "b", and a quote inside a line is not escaped.
std::string quoted(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    if (!text.empty()) text.append(", ");
    text.append("\"").append(line).append("\"");
  }
  return text;
}

// Only `home` comes from the argument; the other three folders are asked of the platform without
// it, so another home does not move them.
RuleFolders RuleFolders::forHome(const std::string& home) {
  return {platform::standardizePath(home), platform::cacheHome(), platform::dataHome(),
          platform::stateHome()};
}

// `kind` keeps its default here, and that has to be `patterns` for `lines` and `name` to look at
// the key.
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
    // A pattern list has no fixed name, so it leaves the switch and is named by its key, such as
    // "home".
    case ListKind::patterns:
      break;
  }
  return key;
}

const std::vector<std::string>& StoredLists::lines(const ListId& list) const {
  // Static, because the method returns a reference and a scope without a list still needs
  // something that outlives the call. The other references point into this object and last only as
  // long as it does.
  static const std::vector<std::string> none;
  if (list.kind == ListKind::prefix) return prefixes;
  if (list.kind == ListKind::contains) return contains;
  auto found = patterns.find(list.key);
  return found == patterns.end() ? none : found->second;
}

// For prefixes and contains lines the first source found wins: the current key, then the older
// one, then the defaults. They are never mixed, so one line stored under the current key replaces
// all the defaults.
StoredLists readStoredLists(const json& preferences, const RuleFolders& folders) {
  StoredLists lists;
  if (auto found = preferences.find(kPatternsKey);
      found != preferences.end() && found->is_object()) {
    for (const auto& [list, lines] : found->items()) {
      // Each scope is judged alone: a malformed list is left out and the others still count.
      if (isTextList(lines)) lists.patterns[list] = lines.get<std::vector<std::string>>();
    }
  }
  if (auto lines = textList(preferences, kPrefixKey)) {
    lists.prefixes = *lines;
  } else if (auto folderPaths = textList(preferences, kOldFoldersKey)) {
    // An older entry names a folder, a prefix needs its slash: "/a//" is trimmed to "/a" and
    // becomes "/a/". The size test keeps "/" from being trimmed to nothing, and it stays "/" below
    // rather than becoming "//".
    for (std::string folder : *folderPaths) {
      while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
      if (folder.empty() || folder.front() != '/') continue;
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
      // An older entry was one folder name; an empty one would become "//", and one with a slash
      // is not a single name, so both are dropped.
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

// Gives each pattern list the folder it is relative to: the list "home" gets the home folder, and
// a list whose key is an absolute path gets that path. Skipped lists stay in the preferences and
// merely make no rules.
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

// Returns the reason a line cannot be added, or nothing when it can. The empty line is refused
// first, so `front()` below has a character to read. Only added lines come through here; stored
// ones are not checked again.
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

// Edits `preferences` in place and returns a refusal, or nothing on success. The edits are applied
// one after another, so when a later one is refused the object already holds the earlier ones;
// whoever saves it has to look at the result first.
std::optional<std::string> applyIgnoreChange(json& preferences, const RuleFolders& folders,
                                             const IgnoreChange& change, ChangeOutcome* outcome) {
  // Stands in when the caller passes no outcome, so the steps below can record without testing for
  // null.
  ChangeOutcome ignored;
  ChangeOutcome& done = outcome ? *outcome : ignored;
  for (const IgnoreChange::Lines& edit : change.lines) {
    const char* key = edit.list.kind == ListKind::prefix     ? kPrefixKey
                      : edit.list.kind == ListKind::contains ? kContainsKey
                                                             : kPatternsKey;
    if (edit.list.kind == ListKind::patterns) {
      auto found = preferences.find(kPatternsKey);
      if (found != preferences.end()) {
        if (!found->is_object()) {
          return std::string("The preferences key ") + kPatternsKey +
                 " does not hold an object of lists; fix it or remove it, then try again";
        }
        // Only the scope being edited is checked; a malformed list of another scope does not block
        // this edit and is left as it is.
        auto list = found->find(edit.list.key);
        if (list != found->end() && !isTextList(*list)) {
          return keyRefusal(std::string(kPatternsKey) + " member \"" + edit.list.key + "\"");
        }
      }
    } else if (auto refusal = checkListKey(preferences, key)) {
      return refusal;
    }

    // Starts from the lines in force, defaults and older keys included, so the first edit of a
    // default list stores the defaults along with the change. The copy is needed: `lines` returns
    // a reference into a temporary that is gone after this statement.
    std::vector<std::string> lines = readStoredLists(preferences, folders).lines(edit.list);
    std::vector<std::string> missing;
    // All the lines to remove are looked up before any is erased, so the refusal can name every
    // missing one and this list is still whole.
    for (const std::string& line : edit.remove) {
      if (std::find(lines.begin(), lines.end(), line) == lines.end()) missing.push_back(line);
    }
    if (!missing.empty()) {
      return quoted(missing) + (missing.size() == 1 ? " is" : " are") + " not in the list " +
             edit.list.name() + "; nothing was changed";
    }
    for (const std::string& line : edit.remove) {
      // Takes out every copy of the line, should the list hold it more than once.
      lines.erase(std::remove(lines.begin(), lines.end(), line), lines.end());
      done.removed.push_back(line);
    }
    // Adding comes after removing, so a line named in both moves to the end of the list.
    // `waysToInclude` relies on this to make an existing exception the last word.
    for (const std::string& line : edit.add) {
      if (auto refusal = refusedLine(edit.list.kind, line)) return refusal;
      if (std::find(lines.begin(), lines.end(), line) != lines.end()) {
        done.alreadyThere.push_back(line);
        continue;
      }
      lines.push_back(line);
      done.added.push_back(line);
    }

    if (edit.list.kind == ListKind::patterns) {
      json& lists = preferences[kPatternsKey];
      // `operator[]` makes a null member when the key is missing, and that becomes an object here.
      // Any other type was refused above, so nothing stored is overwritten.
      if (!lists.is_object()) lists = json::object();
      // An empty scope list is the same as none, as `lines` returns no lines for either, so its
      // member is dropped.
      if (lines.empty()) {
        lists.erase(edit.list.key);
      } else {
        lists[edit.list.key] = lines;
      }
    } else {
      // Written even when empty: without the key the next read would turn to the older key or the
      // defaults, and the lines just removed would be back.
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
    // Unlike the list edits above, dropping a path that is not excluded is no refusal. Dropping
    // comes first, so a path in both sets ends up excluded.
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

// -- The ways to let a path in ---------------------------------------------------------------
//
// Each list that keeps the path out has a narrow fix and maybe a broad one:
// - an ignore list: exception lines that let in exactly the path (and, when a folder above it is
//   what the list keeps out, that folder with nothing else in it: "!/a", "/a/*", "!/a/b"), or
//   dropping every line that matches;
// - blocklist-contains: the exception "!<path>", which lets in the path and what is inside it,
//   or dropping the lines that match;
// - blocklist-prefix: only dropping the lines;
// - an excluded path: dropping it (all of it, when it is a folder above the path);
// - a cloud folder turned off: turning it on.
// The first way takes every narrow fix; each way after it takes one list's broad fix instead.

namespace {

// One list's contribution to a way: the edit, its description in words, and what has to be indexed
// again. `merge` joins several of them and `wayOf` turns the sum into what the caller gets.
struct Fix {
  IgnoreChange change;
  std::vector<std::string> changes;
  std::vector<std::string> refresh;
  // Folders to walk again as a whole, for dropped pattern lines; `refresh` holds the single paths
  // the fix lets back in.
  std::vector<std::string> walkFolders;
  bool walkEverything = false;
  bool exact = true;              // lets in the path alone
  std::vector<std::string> lets;  // what else it lets in, when not exact
  std::string title;              // of a broad fix: the way it makes
};

struct PatternGroup {
  std::string list;
  std::string root;
  // In the order the exclusions came; `waysToInclude` takes the first as the topmost, so outer
  // folders have to come before inner ones.
  std::vector<std::pair<std::string, bool>> hidden;  // what the list keeps out: path, folder
};

// Where the part below the root begins: for /home/u that is 8, so /home/u/a/b gives a/b. The root
// / already ends in its slash, hence 1.
size_t relativeStart(const std::string& root) { return root == "/" ? 1 : root.size() + 1; }

// Everything adds up, but `exact` holds only if both fixes are exact, and one fix that needs a
// full walk makes the sum need it. `title` is not merged, since it belongs to a single broad fix.
void merge(Fix& into, const Fix& from) {
  auto append = [](auto& to, const auto& more) { to.insert(to.end(), more.begin(), more.end()); };
  append(into.change.lines, from.change.lines);
  append(into.change.exclude, from.change.exclude);
  append(into.change.dropExcluded, from.change.dropExcluded);
  append(into.change.cloudFoldersOn, from.change.cloudFoldersOn);
  append(into.changes, from.changes);
  append(into.refresh, from.refresh);
  append(into.walkFolders, from.walkFolders);
  append(into.lets, from.lets);
  into.walkEverything = into.walkEverything || from.walkEverything;
  into.exact = into.exact && from.exact;
}

// Not exact, because a dropped line may have kept out other paths as well. The caller sets what to
// walk again, as that depends on the list.
Fix removing(ListId list, const std::vector<std::string>& lines, const std::string& describe) {
  Fix fix;
  fix.change.lines.push_back({list, {}, lines});
  for (const std::string& line : lines) {
    fix.changes.push_back("remove \"" + line + "\" from " + describe);
  }
  fix.exact = false;
  fix.lets.push_back(quoted(lines) + " in " + describe);
  fix.title = (lines.size() == 1 ? "Remove the line " : "Remove the lines ") + quoted(lines) +
              " from " + describe;
  return fix;
}

// Merged fixes can name the same folder twice or one inside another; this drops the repeats and
// then describes the indexing after the edits.
IncludeWay wayOf(const Fix& fix, std::string title, std::string summary, const std::string& path) {
  IncludeWay way;
  way.title = std::move(title);
  way.summary = std::move(summary);
  way.changes = fix.changes;
  way.change = fix.change;
  way.walkEverything = fix.walkEverything;
  for (const std::string& folder : fix.walkFolders) {
    if (std::find(way.walkFolders.begin(), way.walkFolders.end(), folder) ==
        way.walkFolders.end()) {
      way.walkFolders.push_back(folder);
    }
  }
  // What is refreshed: the outermost of the folders the fix lets in, and the path unless one of
  // them holds it.
  for (const std::string& folder : fix.refresh) {
    // With /a and /a/b to refresh only /a is kept, as indexing it takes in /a/b. The test `other
    // != folder` keeps a folder from covering itself.
    bool covered =
        std::any_of(fix.refresh.begin(), fix.refresh.end(), [&](const std::string& other) {
          return other != folder && platform::isWithin(folder, other);
        });
    if (!covered &&
        std::find(way.refresh.begin(), way.refresh.end(), folder) == way.refresh.end()) {
      way.refresh.push_back(folder);
    }
  }
  // A pattern or contains exception names no folder to refresh, so the path itself is added here.
  if (std::none_of(way.refresh.begin(), way.refresh.end(),
                   [&](const std::string& folder) { return platform::isWithin(path, folder); })) {
    way.refresh.push_back(path);
  }
  // A walk of every scope brings all of it in anyway.
  if (way.walkEverything) way.refresh.clear();
  if (way.walkEverything) {
    way.changes.push_back("reindex every scope");
  } else {
    for (const std::string& folder : way.walkFolders) way.changes.push_back("reindex " + folder);
  }
  for (const std::string& refreshed : way.refresh) way.changes.push_back("index " + refreshed);
  return way;
}

}  // namespace

// Sorts the exclusions by list, makes a narrow fix for each list and a broad one where there is a
// choice, then combines them. A path may be kept out by several lists at once, so each way has to
// carry a fix for every one of them. The first way is the narrowest.
std::vector<IncludeWay> waysToInclude(const IgnoreRules& rules,
                                      const std::vector<IgnoreRules::Exclusion>& exclusions,
                                      const std::string& path, bool isDir) {
  std::vector<PatternGroup> groups;
  std::vector<std::string> containsLines, prefixLines, excluded, cloudFolders;
  auto addOnce = [](std::vector<std::string>& to, const std::string& value) {
    if (std::find(to.begin(), to.end(), value) == to.end()) to.push_back(value);
  };
  for (const IgnoreRules::Exclusion& exclusion : exclusions) {
    const IgnoreRule& rule = *exclusion.rule;
    // A rule that hit somewhere above the path hit a folder, whatever the path itself is.
    bool atFolder = exclusion.at != path || isDir;
    switch (rule.kind) {
      case IgnoreRule::Kind::pattern: {
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const PatternGroup& g) { return g.list == rule.list; });
        if (group == groups.end()) {
          groups.push_back({rule.list, rule.root, {}});
          // `push_back` may move the vector's items, so the iterator is taken anew.
          group = groups.end() - 1;
        }
        // Several lines of one list can match at the same place; it is kept once, and
        // `patternsMatching` finds all the lines later.
        if (group->hidden.empty() || group->hidden.back().first != exclusion.at) {
          group->hidden.emplace_back(exclusion.at, atFolder);
        }
        break;
      }
      case IgnoreRule::Kind::contains:
        addOnce(containsLines, rule.pattern);
        break;
      case IgnoreRule::Kind::prefix:
        addOnce(prefixLines, rule.pattern);
        break;
      case IgnoreRule::Kind::excludedPath:
        addOnce(excluded, rule.pattern);
        break;
      case IgnoreRule::Kind::cloudFolder:
        addOnce(cloudFolders, rule.pattern);
        break;
    }
  }
  // With nothing to fix, the code below would still offer a way, since an empty `Fix` counts as
  // exact.
  if (exclusions.empty()) return {};

  // The narrow fix of each list, and the broad ones that can stand in for it.
  std::vector<Fix> narrow;
  std::vector<std::pair<size_t, Fix>> broad;  // which narrow fix it replaces
  for (const PatternGroup& group : groups) {
    size_t from = relativeStart(group.root);
    std::string relative = path.substr(from);
    std::string top = group.hidden.front().first.substr(from);
    std::vector<std::string> lines;
    std::string_view step = top;
    // Opens one folder at a time from the topmost hidden one down. With root /home/u, path
    // /home/u/a/b/c and a kept out, `step` is a, then a/b: each is let in and its contents shut
    // out again. The search starts past the slash after `step`, and when no further slash is found
    // `step` becomes the whole a/b/c and the loop ends.
    while (step != relative) {
      lines.push_back(std::string("!").append(literalPatternLine(step)));
      lines.push_back(literalPatternLine(step).append("/*"));
      size_t next = relative.find('/', step.size() + 1);
      step = std::string_view(relative).substr(0, next);
    }
    // The exception for the path comes last, after the line that shuts out its folder's contents;
    // put earlier, that line would undo it.
    lines.push_back(std::string("!").append(literalPatternLine(relative)));
    ListId list = ListId::scopeList(group.list);
    Fix fix;
    IgnoreChange::Lines edit{list, lines, {}};
    // A line already in the list goes again at its end, where it decides.
    for (const IgnoreRule& existing : rules.rules()) {
      if (existing.kind == IgnoreRule::Kind::pattern && existing.list == group.list &&
          std::find(lines.begin(), lines.end(), existing.pattern) != lines.end()) {
        addOnce(edit.remove, existing.pattern);
      }
    }
    fix.change.lines.push_back(edit);
    std::string describe = "the ignore list of " + group.list;
    fix.changes.push_back("add " + quoted(lines) + " to " + describe);
    narrow.push_back(fix);

    std::vector<std::string> matching;
    // Lines are gathered for every hidden place: dropping only those that match the top folder
    // would leave a line that matches further down.
    for (const auto& [hidden, folder] : group.hidden) {
      for (const IgnoreRule* rule : rules.patternsMatching(group.list, hidden, folder)) {
        addOnce(matching, rule->pattern);
      }
    }
    Fix dropped = removing(list, matching, describe);
    // The dropped lines may have hidden things anywhere in this scope, so its whole root is walked
    // again.
    dropped.walkFolders.push_back(group.root);
    broad.emplace_back(narrow.size() - 1, dropped);
  }
  if (!containsLines.empty()) {
    Fix fix;
    std::string exception = std::string("!").append(path);
    fix.change.lines.push_back({ListId::blocklistContains(), {exception}, {}});
    fix.changes.push_back("add \"" + exception + "\" to blocklist-contains");
    narrow.push_back(fix);
    Fix dropped = removing(ListId::blocklistContains(), containsLines, "blocklist-contains");
    // The contains list belongs to no single scope, so what a dropped line kept out can be in any
    // of them.
    dropped.walkEverything = true;
    broad.emplace_back(narrow.size() - 1, dropped);
  }
  if (!prefixLines.empty()) {
    // There is no exception line for a prefix, so this removal stands among the narrow fixes and
    // makes every way inexact.
    Fix fix = removing(ListId::blocklistPrefix(), prefixLines, "blocklist-prefix");
    fix.walkEverything = true;
    narrow.push_back(fix);
  }
  for (const std::string& folder : excluded) {
    Fix fix;
    fix.change.dropExcluded.push_back(folder);
    fix.changes.push_back("drop the excluded path " + folder);
    fix.refresh.push_back(folder);
    // When the excluded path is a folder above, dropping it lets in its other contents too, and
    // the summary has to say so.
    if (folder != path) {
      fix.exact = false;
      fix.lets.push_back("the excluded path " + folder);
    }
    narrow.push_back(fix);
  }
  for (const std::string& folder : cloudFolders) {
    Fix fix;
    fix.change.cloudFoldersOn.push_back(folder);
    fix.changes.push_back("turn the cloud folder " + folder + " back on");
    fix.refresh.push_back(folder);
    // Counted as inexact even when the folder is the path itself.
    fix.exact = false;
    fix.lets.push_back("the cloud folder " + folder);
    narrow.push_back(fix);
  }

  // Joins the narrow fixes of all lists, with the one at the given index replaced by its broad
  // fix. With two narrow fixes and a swap at 0, the result is the broad fix of the first list and
  // the narrow fix of the second.
  auto combined = [&](std::optional<std::pair<size_t, const Fix*>> swap) {
    Fix all;
    for (size_t i = 0; i < narrow.size(); ++i) {
      merge(all, swap && swap->first == i ? *swap->second : narrow[i]);
    }
    return all;
  };
  auto reach = [](const Fix& fix) {
    std::string text;
    for (size_t i = 0; i < fix.lets.size(); ++i) {
      // One item stands alone, two give "A and B", three give "A, B and C".
      if (i > 0) text.append(i + 1 == fix.lets.size() ? " and " : ", ");
      text.append(fix.lets[i]);
    }
    return text;
  };

  std::vector<IncludeWay> ways;
  Fix first = combined(std::nullopt);
  std::string what = isDir ? path + " and what is inside it" : path;
  if (first.exact) {
    ways.push_back(wayOf(first, "Only this path", "lets in " + what + ", and nothing else", path));
  } else {
    ways.push_back(wayOf(
        first, "The narrowest change",
        "lets in " + what + ", and with it everything else that " + reach(first) + " keeps out",
        path));
  }
  // One more way for each broad fix. The title names only the list treated broadly, while the
  // summary covers the whole sum, including what other lists' inexact fixes let in.
  for (const auto& [replaced, fix] : broad) {
    Fix all = combined(std::make_pair(replaced, &fix));
    ways.push_back(
        wayOf(all, fix.title, "lets in everything that " + reach(all) + " keeps out", path));
  }
  return ways;
}

}  // namespace vantle::app
