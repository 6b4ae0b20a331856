// The ignore requests: the lists shown, lines added to and removed from them, single paths
// excluded, and an excluded path let back in by one of the ways `explain` lists.
//
// A change is written to the preferences file first (so a file that cannot be changed refuses
// it before anything happens), then the rules are read again and what they cover is walked or
// refreshed.
#include <sys/stat.h>

#include <algorithm>

#include "app/answers/answers.hpp"
#include "app/preferences/preferences_file.hpp"
#include "app/rules/ignore_lists.hpp"
#include "app/rules/include_ways.hpp"
#include "link/json_fields.hpp"
#include "platform/paths.hpp"

namespace vantle::app {
namespace {

using nlohmann::json;

// The separator goes in before an item once the text holds something, so {"a", "b"} gives "a, b"
// and an empty list gives an empty text. Leading empty items leave no comma behind.
std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) {
    if (!text.empty()) text.append(", ");
    text.append(item);
  }
  return text;
}

// The status is the text a person reads and the payload is the same answer as compact JSON, so a
// change to one usually needs its match in the other.
link::VantleResponse answered(std::string status, const json& payload) {
  link::VantleResponse response;
  response.status = std::move(status);
  response.payload = link::json_fields::dumpCompact(payload);
  return response;
}

// The folder and drive scopes, the ones that have an ignore list.
std::vector<size_t> listScopes(const IndexStore& store) {
  std::vector<size_t> scopes;
  std::vector<ScopeDefinition> definitions = store.scopes();
  for (size_t i = 0; i < definitions.size(); ++i) {
    // The results are positions in `store.scopes()`, not a renumbering: with the everything scope
    // at 1 of three, the result is 0 and 2. Callers hand them straight back to `store.scope`,
    // `enabled` and `startWalk`.
    if (definitions[i].kind != ScopeKind::everything) scopes.push_back(i);
  }
  return scopes;
}

// A list together with the folder its patterns are relative to. The two blocklists have an empty
// root, which `walkCovered` takes to mean every folder and drive scope, so a blocklist change
// reaches them all.
struct Target {
  ListId list;
  std::string root;  // of a scope's list
};

// The home list is rooted at the home folder and covers every scope inside it, so it is there
// whatever the scopes are: with only folders of the home given, it is still the one their files
// answer to. A scope at the home folder is the home list itself.
bool hasHomeScope(const IndexStore& store) {
  for (size_t scope : listScopes(store)) {
    if (store.scope(scope).rawValue == "home") return true;
  }
  return false;
}

// The path is standardized because `targetNamed` compares it, character by character, with a path
// standardized the same way.
Target homeTarget(const RuleFolders& folders) {
  return Target{ListId::scopeList("home"), platform::standardizePath(folders.home)};
}

// The scope lists, each with its root: the home list first when no scope is the home folder.
std::vector<Target> scopeTargets(const IndexStore& store, const RuleFolders& folders) {
  std::vector<Target> targets;
  // Adding it only when no scope is the home folder keeps the home list from being shown twice.
  if (!hasHomeScope(store)) targets.push_back(homeTarget(folders));
  for (size_t scope : listScopes(store)) {
    ScopeDefinition definition = store.scope(scope);
    targets.push_back({ListId::scopeList(definition.rawValue), definition.path});
  }
  return targets;
}

// Builds the choices offered in error texts from the same targets that `show` lists, followed by
// the two blocklists, so both name the lists in the same order.
std::string targetNames(const IndexStore& store, const RuleFolders& folders) {
  std::vector<std::string> names;
  for (const Target& target : scopeTargets(store, folders)) names.push_back(target.list.name());
  names.push_back("blocklist-prefix");
  names.push_back("blocklist-contains");
  return joined(names);
}

// The list a request's `key` names: a blocklist, the home list, or a scope by its name or its
// folder's path.
std::variant<Target, std::string> targetNamed(const IndexStore& store, const RuleFolders& folders,
                                              const std::optional<std::string>& name) {
  // A missing name and an empty one get the same refusal. It also makes the `front()` call further
  // down valid, since the name has at least one character from here on.
  if (!name || name->empty()) return "Name the list: " + targetNames(store, folders);
  if (*name == "blocklist-prefix") return Target{ListId::blocklistPrefix(), ""};
  if (*name == "blocklist-contains") return Target{ListId::blocklistContains(), ""};
  // Before the scopes' names, which a folder called "home" elsewhere could also answer to.
  if (equalsIgnoringAsciiCase(*name, "home")) return homeTarget(folders);
  std::optional<size_t> scope = store.scopeNamed(*name);
  // Tried when no scope has that name: "~/src" is expanded and standardized, then compared with
  // the folder of each scope that has a list. The match is exact, so a folder inside a scope does
  // not stand for it.
  if (!scope && (name->front() == '/' || name->front() == '~')) {
    std::string path = platform::standardizePath(platform::expandTilde(*name));
    for (size_t candidate : listScopes(store)) {
      if (store.scope(candidate).path == path) scope = candidate;
    }
    // The home folder's path names the home list even when no scope is rooted there, just as the
    // name "home" does.
    if (!scope && path == homeTarget(folders).root) return homeTarget(folders);
  }
  if (!scope) {
    return "Unknown ignore list \"" + *name + "\"; the lists are " + targetNames(store, folders);
  }
  ScopeDefinition definition = store.scope(*scope);
  return Target{ListId::scopeList(definition.rawValue), definition.path};
}

// The keys depend on the kind: `root` comes with pattern lists alone, and `defaults` with the two
// blocklists alone. A reader of the payload has to look at `kind` first.
json listJson(const Target& target, const StoredLists& lists) {
  json entry = {{"target", target.list.name()}, {"lines", lists.lines(target.list)}};
  switch (target.list.kind) {
    case ListKind::patterns:
      entry["kind"] = "patterns";
      entry["root"] = target.root;
      break;
    case ListKind::prefix:
      entry["kind"] = "prefix";
      entry["defaults"] = lists.prefixesAreDefaults;
      break;
    case ListKind::contains:
      entry["kind"] = "contains";
      entry["defaults"] = lists.containsAreDefaults;
      break;
  }
  return entry;
}

// Every result ends in a newline, the "(none)" one too, so that blocks can be appended one after
// another; `show` takes the final newline off.
std::string linesText(const std::vector<std::string>& lines) {
  if (lines.empty()) return "  (none)\n";
  std::string text;
  for (const std::string& line : lines) text.append("  ").append(line).append("\n");
  return text;
}

std::string listText(const Target& target, const StoredLists& lists) {
  std::string heading = target.list.name() + ": ";
  switch (target.list.kind) {
    case ListKind::patterns:
      heading.append("gitignore patterns relative to ").append(target.root);
      break;
    case ListKind::prefix:
      heading.append("absolute path prefixes");
      if (lists.prefixesAreDefaults) heading.append(" (the defaults)");
      break;
    case ListKind::contains:
      heading.append("text anywhere in a path, \"!\" in front for an exception");
      if (lists.containsAreDefaults) heading.append(" (the defaults)");
      break;
  }
  return heading + "\n" + linesText(lists.lines(target.list));
}

link::VantleResponse show(AppContext& app, const link::VantleRequest& request,
                          const RuleFolders& folders) {
  // The lists are read from the preferences file on each request rather than taken from the rules
  // the store holds.
  StoredLists lists = readStoredLists(readPreferencesOrDefaults(app.preferencesFile), folders);
  std::vector<Target> targets;
  // With a key the answer holds that one list. Without one it holds the scope lists, then both
  // blocklists, and further down the excluded paths and cloud folders, which belong to no single
  // list.
  if (request.key) {
    auto named = targetNamed(app.store, folders, request.key);
    if (auto* error = std::get_if<std::string>(&named)) return failure(*error);
    targets.push_back(std::get<Target>(named));
  } else {
    targets = scopeTargets(app.store, folders);
    targets.push_back({ListId::blocklistPrefix(), ""});
    targets.push_back({ListId::blocklistContains(), ""});
  }
  std::string text;
  json payload = {{"lists", json::array()}};
  for (const Target& target : targets) {
    text.append(listText(target, lists));
    payload["lists"].push_back(listJson(target, lists));
  }
  if (!request.key) {
    text.append("excluded paths:\n").append(linesText(lists.excludedPaths));
    text.append("cloud folders turned off:\n").append(linesText(lists.cloudFoldersOff));
    payload["excludedPaths"] = lists.excludedPaths;
    payload["cloudFoldersOff"] = lists.cloudFoldersOff;
  }
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return answered(text, payload);
}

// Starts walking the scopes whose folders the folder `root` covers or lies in (every folder and
// drive scope for an empty root); returns the names of those that walk.
std::vector<std::string> walkCovered(AppContext& app, const std::string& root) {
  std::vector<std::string> walked;
  for (size_t scope : listScopes(app.store)) {
    ScopeDefinition definition = app.store.scope(scope);
    // The test runs both ways. For the root /home/a/src, a scope at /home/a is walked because it
    // holds the root, and one at /home/a/src/lib because the root holds it, while one at /data is
    // passed over.
    if (!root.empty() && !platform::isWithin(definition.path, root) &&
        !platform::isWithin(root, definition.path)) {
      continue;
    }
    // A scope that is off is neither walked nor named, so the returned list can be empty even
    // though the root matched something.
    if (!app.store.enabled(scope)) continue;
    // The second argument is the one `answerReindex` passes its rebuild flag in, so this is a
    // plain reindex and not a rebuild.
    app.store.startWalk(scope, false);
    walked.push_back(definition.rawValue);
  }
  return walked;
}

link::VantleResponse changeLines(AppContext& app, const link::VantleRequest& request,
                                 const RuleFolders& folders, bool add) {
  auto named = targetNamed(app.store, folders, request.key);
  if (auto* error = std::get_if<std::string>(&named)) return failure(*error);
  // This refers into `named`, which therefore has to live as long as `target` is used.
  const Target& target = std::get<Target>(named);
  if (!request.paths || request.paths->empty()) {
    return failure("No lines were given: send the rule lines to " +
                   std::string(add ? "add" : "remove"));
  }
  IgnoreChange change;
  // The request's lines go into one of the two vectors and the other stays empty: first the lines
  // to add, then the lines to remove.
  change.lines.push_back({target.list, add ? *request.paths : std::vector<std::string>{},
                          add ? std::vector<std::string>{} : *request.paths});
  ChangeOutcome outcome;
  if (auto refusal = changePreferences(app.preferencesFile, [&](json& preferences) {
        // The outcome is cleared at the start of the callback, so that if it is run again the
        // results of an earlier run are not reported as well.
        outcome = {};
        return applyIgnoreChange(preferences, folders, change, &outcome);
      })) {
    return failure(*refusal);
  }
  const std::string name = target.list.name();
  const std::vector<std::string>& changed = add ? outcome.added : outcome.removed;
  json payload = {{"target", name}, {add ? "added" : "removed", changed}};
  if (add) payload["alreadyThere"] = outcome.alreadyThere;
  // When no line changed, the rules are left alone and no walk starts. The payload still carries
  // `reindexing` and `walkStarted`, so its shape is the same as after a change.
  if (changed.empty()) {
    payload["reindexing"] = json::array();
    payload["walkStarted"] = false;
    return answered("nothing changed: " + quoted(outcome.alreadyThere) +
                        (outcome.alreadyThere.size() == 1 ? " is" : " are") + " already in " + name,
                    payload);
  }
  // This comes before the walks, which have to go by the changed rules; a walk started first could
  // still apply the old ones.
  app.rulesChanged();
  std::vector<std::string> walked;
  // Here `rebuild` says whether to reindex at all, and leaving it out means yes. In
  // `answerReindex` the same field defaults to false and asks for a rebuild instead.
  bool reindex = request.rebuild.value_or(true);
  if (reindex) walked = walkCovered(app, target.root);
  payload["reindexing"] = walked;
  payload["walkStarted"] = !walked.empty();

  std::string text = (add ? "added to " : "removed from ") + name + ": " + quoted(changed);
  if (!outcome.alreadyThere.empty()) {
    text.append("\nalready in ").append(name).append(": ").append(quoted(outcome.alreadyThere));
  }
  // Two different reasons for an empty list are kept apart: the request asked for no reindex, or
  // it did but no scope that is on was covered by the list's root.
  if (!reindex) {
    text.append("\nthe reindex is left for later");
  } else if (walked.empty()) {
    text.append("\nno scope to reindex");
  } else {
    text.append("\nreindexing ").append(joined(walked));
  }
  return answered(text, payload);
}

// The request's paths made absolute, or the error text for the first that cannot be.
std::variant<std::vector<std::string>, std::string> absolutePaths(
    const link::VantleRequest& request, const Requester& requester) {
  // Refusing an empty list here means a successful result holds at least one path, which `include`
  // relies on when it takes the first.
  if (!request.paths || request.paths->empty()) return std::string("No paths were given");
  std::vector<std::string> paths;
  for (const std::string& given : *request.paths) {
    auto path = requestPath(given, requester);
    if (!path) return "Cannot tell which file \"" + given + "\" means: give a full path";
    paths.push_back(*path);
  }
  return paths;
}

std::string outsideText(const std::vector<std::string>& paths) {
  return paths.size() == 1 ? paths.front() + " is not in any folder this app indexes"
                           : "These paths are not in any folder this app indexes: " + joined(paths);
}

link::VantleResponse exclude(AppContext& app, const link::VantleRequest& request,
                             const Requester& requester, const RuleFolders& folders) {
  auto resolved = absolutePaths(request, requester);
  if (auto* error = std::get_if<std::string>(&resolved)) return failure(*error);
  const auto& paths = std::get<std::vector<std::string>>(resolved);
  // Paths outside every scope are collected so that one answer can name them all, while a scope's
  // own folder is refused at once. All the paths are checked before the preferences are touched,
  // so one bad path leaves everything as it was.
  std::vector<std::string> outside;
  for (const std::string& path : paths) {
    auto scope = app.store.scopeHolding(path);
    if (!scope) {
      outside.push_back(path);
    } else if (app.store.scope(*scope).path == path) {
      return failure(path + " is the folder of the scope " + app.store.scope(*scope).rawValue +
                     ": exclude what is inside it, or turn the scope off");
    }
  }
  if (!outside.empty()) return failure(outsideText(outside));

  IgnoreChange change;
  change.exclude = paths;
  ChangeOutcome outcome;
  if (auto refusal = changePreferences(app.preferencesFile, [&](json& preferences) {
        outcome = {};
        return applyIgnoreChange(preferences, folders, change, &outcome);
      })) {
    return failure(*refusal);
  }
  // Paths that were already excluded change no rule, so a request made up of those alone skips
  // this.
  if (!outcome.excluded.empty()) app.rulesChanged();
  std::string text;
  json excluded = json::array();
  for (const std::string& path : outcome.excluded) {
    // Excluding only takes entries away, so they are dropped directly and no walk is needed. This
    // follows the rule change, so the new exclusion is in place by the time the entries go.
    size_t dropped = app.store.removePath(path);
    excluded.push_back({{"path", path}, {"dropped", dropped}});
    if (!text.empty()) text.append("\n");
    text.append("excluded: ")
        .append(path)
        .append(" (")
        .append(groupedNumber(static_cast<int64_t>(dropped)))
        .append(dropped == 1 ? " entry" : " entries")
        .append(" dropped from the index)");
  }
  for (const std::string& path : outcome.alreadyExcluded) {
    if (!text.empty()) text.append("\n");
    text.append("already excluded: ").append(path);
  }
  return answered(text, {{"excluded", excluded}, {"alreadyExcluded", outcome.alreadyExcluded}});
}

// A whole decimal number, an optional sign and digits only.
std::optional<int64_t> decimal(const std::string& text) {
  size_t start = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  // A lone sign has no digits and is refused, as is an empty text. At most 18 digits are taken,
  // and since int64_t holds any 18-digit number, the sum below cannot overflow.
  if (start == text.size() || text.size() - start > 18) return std::nullopt;
  int64_t value = 0;
  for (size_t i = start; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    // For "-12" the loop starts at index 1, the value goes from 0 to 1 to 12, and the sign is
    // applied at the end to give -12.
    value = value * 10 + (text[i] - '0');
  }
  return text[0] == '-' ? -value : value;
}

link::VantleResponse include(AppContext& app, const link::VantleRequest& request,
                             const Requester& requester, const RuleFolders& folders) {
  auto resolved = absolutePaths(request, requester);
  if (auto* error = std::get_if<std::string>(&resolved)) return failure(*error);
  // One path is let in per request; any after the first are not acted on, though they must still
  // resolve for the request to get this far.
  const std::string path = std::get<std::vector<std::string>>(resolved).front();
  // Without a value the first way is taken. The text is kept as given because the error messages
  // quote it.
  std::string optionText = request.value.value_or("0");
  auto option = decimal(optionText);
  if (!option) return failure("The option must be a whole number, not \"" + optionText + "\"");
  if (!app.store.scopeHolding(path)) return failure(outsideText({path}));

  struct stat info {};
  // `lstat` does not follow links, so a link to a folder counts as a file here. So does a path
  // that does not exist, which can still be let in.
  bool isDir = ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  auto rules = app.store.rules();
  // The ways are worked out afresh from the current rules, so an option's number holds only while
  // the rules stay as they were when it was listed.
  auto ways = waysToInclude(*rules, rules->exclusions(path, isDir), path, isDir);
  if (ways.empty()) return failure("Nothing keeps " + path + " out of the index");
  // With three ways, options 0 to 2 pass and 3 or -1 are refused. The list is not empty at this
  // point, so the `size() - 1` in the message does not wrap around.
  if (*option < 0 || *option >= static_cast<int64_t>(ways.size())) {
    return failure("There is no option " + optionText + " for " + path + ": choose 0 to " +
                   std::to_string(ways.size() - 1) + ", as vantle explain lists them");
  }
  const IncludeWay& way = ways[static_cast<size_t>(*option)];
  if (auto refusal = changePreferences(app.preferencesFile, [&](json& preferences) {
        // No outcome is asked for: the answer describes the change with the title and change lines
        // that the chosen way already carries.
        return applyIgnoreChange(preferences, folders, way.change, nullptr);
      })) {
    return failure(*refusal);
  }
  app.rulesChanged();
  std::vector<std::string> walked;
  if (way.walkEverything) {
    walked = walkCovered(app, "");
  } else {
    for (const std::string& folder : way.walkFolders) {
      for (const std::string& name : walkCovered(app, folder)) {
        // Two folders in the same scope make `walkCovered` return that scope twice, so its name is
        // kept once, in the order first met.
        if (std::find(walked.begin(), walked.end(), name) == walked.end()) walked.push_back(name);
      }
    }
  }
  for (const std::string& refreshed : way.refresh) {
    struct stat refreshedInfo {};
    // A folder is rescanned, while a file, a link or a path that no longer exists goes to
    // `refresh`. The `false` is the force argument, which `answerIndexPaths` sets to true when
    // adding.
    if (::lstat(refreshed.c_str(), &refreshedInfo) == 0 && S_ISDIR(refreshedInfo.st_mode)) {
      app.store.rescan(refreshed);
    } else {
      app.store.refresh(refreshed, false);
    }
  }
  // Asked right after the walks were started, not once they are done, so false can mean that a
  // walk has yet to reach the path.
  bool indexed = app.store.contains(path);
  std::string text =
      "let in: " + path + " (option " + std::to_string(*option) + ", " + way.title + ")";
  for (const std::string& change : way.changes) text.append("\n  ").append(change);
  if (!walked.empty()) text.append("\nreindexing ").append(joined(walked));
  return answered(text, {{"path", path},
                         {"option", *option},
                         {"title", way.title},
                         {"changes", way.changes},
                         {"reindexing", walked},
                         {"indexed", indexed}});
}

}  // namespace

// Adding, removing and showing take rule lines or a list's name as they are. Excluding and
// including also need the requester, to make the given paths absolute. A request with no action
// shows the lists, and action names must match exactly, case included.
link::VantleResponse answerIgnore(AppContext& app, const link::VantleRequest& request,
                                  const Requester& requester) {
  RuleFolders folders = RuleFolders::forHome(app.home);
  std::string action = request.action.value_or("show");
  if (action == "show") return show(app, request, folders);
  if (action == "add") return changeLines(app, request, folders, true);
  if (action == "remove") return changeLines(app, request, folders, false);
  if (action == "exclude") return exclude(app, request, requester, folders);
  if (action == "include") return include(app, request, requester, folders);
  return failure("Unknown ignore action \"" + action +
                 "\": use show, add, remove, exclude or include");
}

}  // namespace vantle::app
