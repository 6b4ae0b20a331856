// The open request: files handed to their default programs, the file manager, the terminal, the
// editor or the shelf that the preferences name, the way the search window's toolbar does. What
// is opened here is remembered as opened from the app, for `recents`.
//
// Every path is checked before anything starts: a request that names a missing file opens
// nothing at all, rather than half of what it asked for.
//
// A path NAME:/abs/path, as a search on a paired computer names its results, is that computer's
// file: it is downloaded into the cache first and the copy is opened.
#include <sys/stat.h>

#include <algorithm>

#include "app/answers/answers.hpp"
#include "app/answers/paired_access.hpp"
#include "app/drives/other_macs.hpp"
#include "app/fileserver/peer_download.hpp"
#include "app/preferences/open_with_programs.hpp"
#include "app/preferences/preferences_file.hpp"
#include "link/open_with.hpp"
#include "platform/user_folders.hpp"

namespace vantle::app {
namespace {

std::string items(size_t count) {
  return std::to_string(count) + (count == 1 ? " item" : " items");
}

// The reason a program setting cannot be used, when it is empty.
std::optional<std::string> unset(const std::string& program, const char* what) {
  if (!program.empty()) return std::nullopt;
  std::string text = "Set ";
  text.append(what).append(" in Vantle Settings > Open With");
  return text;
}

// The computer's name when `given` is NAME:/path and no file of that name is here, where the
// requester is.
std::optional<std::string> remoteName(const std::string& given, const Requester& requester) {
  const size_t colon = given.find(":/");
  if (colon == 0 || colon == std::string::npos || given.front() == '~') return std::nullopt;
  const std::string name = given.substr(0, colon);
  if (name.find('/') != std::string::npos) return std::nullopt;
  auto local = requestPath(given, requester);
  struct stat status {};
  if (local && ::stat(local->c_str(), &status) == 0) return std::nullopt;
  return name;
}

// The copy of NAME:/path in the cache, downloaded now, or why there is none.
std::variant<std::string, link::VantleResponse> downloaded(AppContext& app, const std::string& name,
                                                           const std::string& path) {
  if (!isPlainHostName(name)) return failure("\"" + name + "\" is not a computer's name");
  auto computer = findComputer(readPreferencesOrDefaults(app.preferencesFile), name);
  if (!computer) {
    return failure("No other computer named \"" + name + "\" has been added (vantle mac list)");
  }
  // Its name is the copy's folder: one edited by hand into the preferences must not lead out.
  if (!isPlainHostName(computer->name)) {
    return failure("\"" + computer->name + "\" is not a computer's name");
  }
  auto access = pairedAccess(app, *computer);
  if (auto* refused = std::get_if<link::VantleResponse>(&access)) return *refused;
  auto& [endpoint, secret] = std::get<PairedAccess>(access);
  fileserver::DownloadOutcome outcome = fileserver::downloadFile(
      {endpoint, secret, computer->name, path, platform::appCacheDirectory() + "/downloads"});
  if (!outcome.copy) return failure(outcome.failure);
  return *outcome.copy;
}

}  // namespace

link::VantleResponse answerOpen(AppContext& app, const link::VantleRequest& request,
                                const Requester& requester) {
  // The tool always names the way; a request without one opens, as the toolbar's plain click does.
  const std::string action = request.action.value_or("open");
  static const std::vector<std::string> kActions{"open", "reveal", "terminal", "editor", "shelve"};
  if (std::find(kActions.begin(), kActions.end(), action) == kActions.end()) {
    return failure("Unknown open action \"" + action +
                   "\": use open, reveal, terminal, editor or shelve");
  }
  if (!request.paths || request.paths->empty()) return failure("Give one or more paths to open");

  std::vector<std::string> paths;
  std::vector<std::string> copies;
  for (const std::string& given : *request.paths) {
    std::optional<std::string> path;
    if (auto name = remoteName(given, requester)) {
      auto copy = downloaded(app, *name, given.substr(name->size() + 1));
      if (auto* refused = std::get_if<link::VantleResponse>(&copy)) return *refused;
      path = std::get<std::string>(copy);
      copies.push_back(*path);
    } else {
      path = requestPath(given, requester);
    }
    if (!path) return failure("Cannot tell which file \"" + given + "\" means: give a full path");
    // A link that leads nowhere has nothing to open either.
    struct stat status {};
    if (::stat(path->c_str(), &status) != 0) return failure("No such file or folder: " + *path);
    if (std::find(paths.begin(), paths.end(), *path) == paths.end()) paths.push_back(*path);
  }

  link::OpenWithApps apps = link::openWithApps(readPreferencesOrDefaults(app.preferencesFile));
  std::optional<std::string> error;
  std::string done;
  if (action == "open") {
    error = openInDefaultPrograms(paths, app.home);
    done = "Opened " + items(paths.size());
  } else if (action == "reveal") {
    error = revealInFileManager(paths, app.home);
    done = "Showed " + items(paths.size()) + " in the file manager";
  } else if (action == "terminal") {
    error = unset(apps.terminal, "a terminal");
    if (!error) error = openInTerminal(apps.terminal, paths);
    done = "Opened " + items(paths.size()) + " in " + apps.terminal;
  } else if (action == "editor") {
    error = unset(apps.editor, "an editor");
    if (!error) error = openWithProgram(apps.editor, paths, app.home);
    done = "Opened " + items(paths.size()) + " in " + apps.editor;
  } else if (apps.shelf == link::kStashShelf) {
    std::string stash = platform::dataHome() + "/Vantle/Stash";
    error = putInStash(stash, paths);
    done = "Put " + items(paths.size()) + " in the stash, " + stash;
  } else {
    error = unset(apps.shelf, "a shelf app");
    if (!error) error = openWithProgram(apps.shelf, paths, app.home);
    done = "Sent " + items(paths.size()) + " to " + apps.shelf;
  }
  if (error) return failure(*error);

  app.openedFiles.add(paths);
  for (const std::string& copy : copies) done += "; copied to " + copy;
  link::VantleResponse response;
  response.status = done;
  return response;
}

}  // namespace vantle::app
