// The cloud requests: the user's cloud storage folders listed with what the index holds of them,
// turned off (left out of the index at once) and on again (walked again), and walked afresh.
#include <algorithm>
#include <variant>

#include "app/answers/answers.hpp"
#include "app/drives/cloud_folders.hpp"
#include "app/preferences/cloud_folder_switches.hpp"
#include "app/preferences/preferences_file.hpp"
#include "platform/paths.hpp"

namespace vantle::app {
namespace {

using nlohmann::json;

// Lists the user's cloud folders, switches one on or off, or has them scanned again. answerCloud
// looks the folders up afresh for each request and passes them to one of three handlers. stateOf
// joins what the preferences, the ignore rules and the index say about a folder, and both the JSON
// record and the text line are made from its result. A switch is saved in the preferences first,
// then the app takes up the changed rules, and only then is the index touched. JSON is written
// with invalid UTF-8 replaced, because a file name may hold such bytes and strict dumping would
// throw.
std::string dumped(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// What the index makes of one cloud folder.
struct FolderState {
  CloudFolder folder;
  bool enabled = true;
  std::optional<size_t> scope;           // the scope that holds it, if any
  std::optional<std::string> leftOutBy;  // a rule that keeps its contents out anyway
  int64_t entries = 0;                   // entries below it in the index

  // Tells whether the contents belong in the index, not whether they are there yet: a folder can
  // be indexed in this sense and still have 0 entries.
  bool indexed() const { return enabled && scope && !leftOutBy; }
};

// Calls `visit` for each entry below the folder at `path` in the scope's index (only its children
// with `childrenOnly`), under the index's read lock.
template <class Visit>
void forEachBelow(const IndexStore& store, size_t scope, const std::string& path, bool childrenOnly,
                  Visit visit) {
  // The visitor runs while the read lock is held, so it must not change the index. Callers only
  // count or collect in it and do their changes afterwards.
  store.readIndexes([&](const std::vector<const NameIndex*>& indexes) {
    // A scope may have no index, in which case nothing is visited and a caller that counts ends
    // with 0.
    if (scope >= indexes.size() || !indexes[scope]) return;
    const NameIndex& index = *indexes[scope];
    EntryId folder = index.find(path);
    if (folder == kNoEntry || !index.isDir(folder)) return;
    // A list of pending folders stands in for recursion, so a deep tree does not use up the call
    // stack. The starting folder is only a seed and is not passed to the visitor itself.
    std::vector<EntryId> pending{folder};
    while (!pending.empty()) {
      EntryId current = pending.back();
      pending.pop_back();
      for (EntryId child = index.firstChild(current); child != kNoEntry;
           child = index.nextSibling(child)) {
        visit(index, child);
        if (!childrenOnly) pending.push_back(child);
      }
    }
  });
}

FolderState stateOf(const AppContext& app, const CloudFolder& folder,
                    const std::vector<std::string>& disabled) {
  FolderState state;
  state.folder = folder;
  // The paths are compared as plain text, so a folder counts as off only when the preferences
  // spell its path exactly as the folder search does.
  state.enabled = std::find(disabled.begin(), disabled.end(), folder.path) == disabled.end();
  state.scope = app.store.scopeHolding(folder.path);
  // Asked about what is inside the folder, which needs no look at the disk (a mount may hang).
  auto rules = app.store.rules();
  if (const IgnoreRule* rule = rules->excludes(folder.path + "/")) {
    state.leftOutBy = rule->describe();
  }
  // Without a scope there is no index to look in and the count stays 0. With one, every entry
  // below the folder is visited, so the cost grows with the size of the folder.
  if (state.scope) {
    forEachBelow(app.store, *state.scope, folder.path, false,
                 [&](const NameIndex&, EntryId) { ++state.entries; });
  }
  return state;
}

json stateJson(const FolderState& state) {
  json record = {{"name", state.folder.name}, {"provider", state.folder.provider},
                 {"path", state.folder.path}, {"mounted", state.folder.mounted},
                 {"enabled", state.enabled},  {"indexed", state.indexed()},
                 {"entries", state.entries}};
  if (!state.folder.account.empty()) record["account"] = state.folder.account;
  return record;
}

std::string entriesText(int64_t count) {
  return groupedNumber(count) + (count == 1 ? " entry" : " entries");
}

std::string stateLine(const FolderState& state) {
  std::string line = state.folder.name + ": " + state.folder.path + " (" + state.folder.provider;
  if (!state.folder.account.empty()) line.append(", ").append(state.folder.account);
  line.append("), ");
  // The order decides which reason is given when several hold. A folder that is off may also be
  // matched by a rule, and then the line says just "off".
  if (!state.enabled) return line.append("off");
  if (!state.scope) return line.append("not in a folder this app indexes");
  if (state.leftOutBy) return line.append("left out by the rule ").append(*state.leftOutBy);
  return line.append("indexed, ").append(entriesText(state.entries));
}

std::string folderList(const std::vector<CloudFolder>& folders) {
  std::string list;
  for (const CloudFolder& folder : folders) {
    if (!list.empty()) list.append(", ");
    list.append(folder.name).append(" (").append(folder.path).append(")");
  }
  return list;
}

// The one folder `location` names, or the error text: none, or several.
std::variant<CloudFolder, std::string> oneFolder(const std::vector<CloudFolder>& folders,
                                                 const std::string& location,
                                                 const Requester& requester) {
  std::optional<std::string> path;
  // The location must not be empty, since front() needs a character; the callers check that first.
  // A bare word such as Photos leaves the path unset and is looked up by name alone, while
  // ~/Photos is resolved to a full path.
  if (location.find('/') != std::string::npos || location.front() == '~') {
    path = requestPath(location, requester);
    if (!path) return "Cannot tell which folder the relative path \"" + location + "\" means";
  }
  std::vector<CloudFolder> named = cloudFoldersNamed(folders, location, path);
  if (named.size() == 1) return named.front();
  // Several matches are an error rather than a pick of the first, and the message lists each with
  // its path so that the next request can be exact.
  if (named.size() > 1) {
    return "\"" + location + "\" names " + std::to_string(named.size()) +
           " cloud folders: " + folderList(named) + "; give its name or path";
  }
  std::string text = "No cloud folder named \"" + location + "\"";
  return folders.empty() ? text + ": none was found"
                         : text + "; the cloud folders are " + folderList(folders);
}

link::VantleResponse listAnswer(const AppContext& app, const std::vector<CloudFolder>& folders,
                                const std::vector<std::string>& disabled) {
  json payload = json::array();
  std::string status;
  for (const CloudFolder& folder : folders) {
    FolderState state = stateOf(app, folder, disabled);
    payload.push_back(stateJson(state));
    if (!status.empty()) status.push_back('\n');
    status.append(stateLine(state));
  }
  link::VantleResponse response;
  response.status = status.empty() ? "No cloud folders found" : status;
  response.payload = dumped({{"folders", payload}});
  return response;
}

// Turns one folder on or off and brings the index in line. Turning on starts a walk of the scope
// that holds the folder; turning off removes its contents from the index directly. The response
// describes the folder as it stands afterwards.
link::VantleResponse switchAnswer(AppContext& app, const std::vector<CloudFolder>& folders,
                                  const std::string& location, bool enable,
                                  const Requester& requester) {
  auto found = oneFolder(folders, location, requester);
  if (auto* reason = std::get_if<std::string>(&found)) {
    // A folder turned off and since gone can still be turned on by its path, so that the
    // preferences do not keep it forever.
    std::optional<std::string> path = location.front() == '/' || location.front() == '~'
                                          ? requestPath(location, requester)
                                          : std::nullopt;
    json preferences = readPreferencesOrDefaults(app.preferencesFile);
    std::vector<std::string> disabled = disabledCloudFolders(preferences);
    // Only turning on a full path that the preferences still list as off goes further. Anything
    // else gets the reason oneFolder gave.
    if (!enable || !path || std::find(disabled.begin(), disabled.end(), *path) == disabled.end()) {
      return failure(*reason);
    }
    if (auto refusal = changePreferences(app.preferencesFile, [&](json& current) {
          return setCloudFolderEnabled(current, *path, true);
        })) {
      return failure(*refusal);
    }
    app.rulesChanged();
    link::VantleResponse response;
    response.status = "Turned on " + *path + ", which is no longer there";
    return response;
  }
  const CloudFolder& folder = std::get<CloudFolder>(found);
  // A refusal returns before the rules or the index are touched, so the index does not follow a
  // switch that was not saved.
  if (auto refusal = changePreferences(app.preferencesFile, [&](json& current) {
        return setCloudFolderEnabled(current, folder.path, enable);
      })) {
    return failure(*refusal);
  }
  // The rules have to be taken up before the walk starts below, or that walk could still go by the
  // rule that kept the contents out.
  app.rulesChanged();

  link::VantleResponse response;
  std::optional<size_t> scope = app.store.scopeHolding(folder.path);
  if (enable) {
    if (scope) app.store.startWalk(*scope, false);
    response.status =
        "Turned on " + folder.name +
        (scope ? ": indexing it again" : "; it lies outside the folders this app indexes");
  } else {
    // The rules keep out what is inside the folder; the folder itself stays findable.
    size_t removed = 0;
    if (scope) {
      // Paths are gathered under the read lock and removed once it is released, since removal
      // changes the very tree being visited. Only the direct children are gathered: removePath is
      // relied on to take along what lies below each of them.
      std::vector<std::string> children;
      forEachBelow(
          app.store, *scope, folder.path, true,
          [&](const NameIndex& index, EntryId child) { children.push_back(index.path(child)); });
      for (const std::string& child : children) removed += app.store.removePath(child);
    }
    response.status = "Turned off " + folder.name + ": " +
                      entriesText(static_cast<int64_t>(removed)) + " left the index";
  }
  // The preferences are read again so that the payload shows the switch as saved. After turning
  // on, the entry count is what the index holds at this moment, which can be less than the walk
  // will find.
  json preferences = readPreferencesOrDefaults(app.preferencesFile);
  response.payload = dumped(stateJson(stateOf(app, folder, disabledCloudFolders(preferences))));
  return response;
}

link::VantleResponse refreshAnswer(AppContext& app, const std::vector<CloudFolder>& folders,
                                   const std::optional<std::string>& location,
                                   const Requester& requester) {
  json preferences = readPreferencesOrDefaults(app.preferencesFile);
  std::vector<std::string> disabled = disabledCloudFolders(preferences);
  std::vector<CloudFolder> chosen;
  // An empty location means the same as a missing one: refresh all the folders that are indexed.
  if (location && !location->empty()) {
    auto found = oneFolder(folders, *location, requester);
    if (auto* reason = std::get_if<std::string>(&found)) return failure(*reason);
    FolderState state = stateOf(app, std::get<CloudFolder>(found), disabled);
    // A folder asked for by name is refused when it is off or outside the scopes, so that the user
    // learns why. A rule that leaves its contents out does not stop the request here, whereas the
    // refresh of all folders takes only those for which indexed() holds and passes over the rest
    // without a word.
    if (!state.enabled) {
      return failure(state.folder.name + " is turned off; turn it on with: vantle cloud enable " +
                     state.folder.name);
    }
    if (!state.scope)
      return failure(state.folder.name + " lies outside the folders this app indexes");
    chosen.push_back(state.folder);
  } else {
    for (const CloudFolder& folder : folders) {
      if (stateOf(app, folder, disabled).indexed()) chosen.push_back(folder);
    }
  }
  json refreshed = json::array();
  for (const CloudFolder& folder : chosen) {
    app.store.rescan(folder.path);
    refreshed.push_back(folder.path);
  }
  link::VantleResponse response;
  if (folders.empty()) {
    response.status = "No cloud folders found";
  } else if (location && !location->empty()) {
    // With a location given, exactly one folder was chosen, because each other outcome has already
    // returned.
    response.status = "Refreshed " + chosen.front().name;
  } else {
    // With three folders found and one of them off, this reads "Refreshed 2 of 3 cloud folders".
    response.status = "Refreshed " + std::to_string(chosen.size()) + " of " +
                      std::to_string(folders.size()) + " cloud folders";
  }
  response.payload = dumped({{"refreshed", refreshed}});
  return response;
}

}  // namespace

link::VantleResponse answerCloud(AppContext& app, const link::VantleRequest& request,
                                 const Requester& requester) {
  const std::string action = request.action.value_or("list");
  // The action is checked first, so an unknown one fails before the mount table is read and the
  // folders are searched for.
  if (action != "list" && action != "enable" && action != "disable" && action != "refresh") {
    return failure("Unknown cloud action \"" + action + "\": use list, enable, disable or refresh");
  }
  std::vector<CloudFolder> folders = findCloudFolders(platform::standardizePath(app.home),
                                                      platform::readMountTable(app.mountTable));
  if (action == "list") {
    json preferences = readPreferencesOrDefaults(app.preferencesFile);
    return listAnswer(app, folders, disabledCloudFolders(preferences));
  }
  if (action == "refresh") return refreshAnswer(app, folders, request.value, requester);
  // Enable and disable need a target, and switchAnswer relies on it not being empty. Only refresh
  // can do without one.
  if (!request.value || request.value->empty()) return failure(action + " needs a name or path");
  return switchAnswer(app, folders, *request.value, action == "enable", requester);
}

}  // namespace vantle::app
