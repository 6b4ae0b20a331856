// Answers that walk or change the index: reindex, cancelIndex and index add|remove|has.
#include <sys/stat.h>

#include "app/answers/answers.hpp"
#include "app/content/content_service.hpp"
#include "app/drives/everything_index.hpp"
#include "platform/paths.hpp"

namespace vantle::app {
namespace {

std::string namesOf(const IndexStore& store, const std::vector<size_t>& scopes) {
  std::string names;
  for (size_t scope : scopes) names += (names.empty() ? "" : ", ") + store.scope(scope).rawValue;
  return names;
}

// The scopes a reindex or cancel that names none acts on: the folders and drives that are on.
std::vector<size_t> allScopes(const IndexStore& store) { return store.defaultSearchScopes(); }

// The scopes a reindex or cancel acts on: those named, else all; or why the request is refused.
// Drives are not known to this app yet; a drive path that is one of its folder scopes (a folder
// under /mnt given with --folder, say) stands for that scope, any other is unknown.
std::variant<std::vector<size_t>, std::string> targetScopes(const IndexStore& store,
                                                            const link::VantleRequest& request) {
  auto named = namedScopes(store, request.scopes);
  if (auto* error = std::get_if<std::string>(&named)) return *error;
  std::vector<size_t> scopes = std::get<std::vector<size_t>>(named);
  for (const std::string& path : request.paths.value_or(std::vector<std::string>{})) {
    auto scope = store.scopeNamed(platform::standardizePath(path));
    if (!scope) {
      return "No drive at " + path + " is known to this app";
    }
    scopes.push_back(*scope);
  }
  if (scopes.empty()) return allScopes(store);
  return scopes;
}

}  // namespace

link::VantleResponse answerReindex(AppContext& app, const link::VantleRequest& request) {
  if (request.everything.value_or(false)) {
    if (!app.everything->startWalk()) {
      return failure("The Everything index is off; turn it on with: vantle everything on");
    }
    link::VantleResponse response;
    response.status = "indexing everything";
    return response;
  }
  auto target = targetScopes(app.store, request);
  if (auto* error = std::get_if<std::string>(&target)) return failure(*error);
  const auto& scopes = std::get<std::vector<size_t>>(target);
  bool rebuild = request.rebuild.value_or(false);
  for (size_t scope : scopes) app.store.startWalk(scope, rebuild);
  link::VantleResponse response;
  response.status = (rebuild ? "rebuilding " : "reindexing ") + namesOf(app.store, scopes);
  // A rebuild of everything reads every file's text again too; a reindex only offers the files
  // again once the walks are done, and what changed is read.
  bool named =
      (request.scopes && !request.scopes->empty()) || (request.paths && !request.paths->empty());
  if (rebuild && !named && app.content) {
    app.content->rebuild();
    response.status->append(" and the content index");
  }
  return response;
}

link::VantleResponse answerCancelIndex(AppContext& app, const link::VantleRequest& request) {
  auto target = targetScopes(app.store, request);
  if (auto* error = std::get_if<std::string>(&target)) return failure(*error);
  std::vector<size_t> scopes = std::get<std::vector<size_t>>(target);
  // A cancel that names nothing stops every walk, the Everything index's too.
  bool named =
      (request.scopes && !request.scopes->empty()) || (request.paths && !request.paths->empty());
  if (!named && app.everything && app.store.walking(app.everything->scope())) {
    scopes.push_back(app.everything->scope());
  }
  size_t cancelled = app.store.cancelWalks(scopes);
  link::VantleResponse response;
  response.status =
      cancelled == 0 ? "nothing was indexing" : "indexing cancelled: " + namesOf(app.store, scopes);
  return response;
}

link::VantleResponse answerIndexPaths(AppContext& app, const link::VantleRequest& request,
                                      const Requester& requester) {
  if (!request.paths || request.paths->empty()) return failure("No paths were given");
  auto named = namedScopes(app.store, request.scopes);
  if (auto* error = std::get_if<std::string>(&named)) return failure(*error);
  const auto& scopes = std::get<std::vector<size_t>>(named);

  // Check every path before changing anything, so a bad one leaves the index as it was.
  std::vector<std::string> paths;
  for (const std::string& given : *request.paths) {
    auto path = requestPath(given, requester);
    if (!path) return failure("Cannot tell which file \"" + given + "\" means: give a full path");
    auto scope = app.store.scopeHolding(*path);
    bool allowed = scope && (scopes.empty() ||
                             std::find(scopes.begin(), scopes.end(), *scope) != scopes.end());
    if (!allowed && request.command != link::VantleCommand::indexHas) {
      return failure(*path + " is outside the indexed folders" +
                     (scopes.empty() ? "" : " of " + namesOf(app.store, scopes)));
    }
    if (request.command == link::VantleCommand::indexAdd) {
      struct stat info {};
      if (::lstat(path->c_str(), &info) != 0) return failure("No such file or folder: " + *path);
    }
    paths.push_back(*path);
  }

  std::string status;
  for (const std::string& path : paths) {
    if (!status.empty()) status += "\n";
    switch (request.command) {
      case link::VantleCommand::indexAdd:
        if (app.store.contains(path)) {
          status += "already indexed: " + path;
        } else {
          app.store.refresh(path, /*force=*/true);
          status += (app.store.contains(path) ? "added: " : "could not add: ") + path;
        }
        break;
      case link::VantleCommand::indexRemove: {
        size_t removed = app.store.removePath(path);
        status += removed == 0
                      ? "not in the index: " + path
                      : "removed: " + path + " (" + groupedNumber(static_cast<int64_t>(removed)) +
                            (removed == 1 ? " entry)" : " entries)");
        break;
      }
      default: {
        auto scope = app.store.scopeHolding(path);
        bool inScopes = scope && (scopes.empty() ||
                                  std::find(scopes.begin(), scopes.end(), *scope) != scopes.end());
        status += path + (inScopes && app.store.contains(path) ? ": indexed" : ": not indexed");
      }
    }
  }
  link::VantleResponse response;
  response.status = status;
  return response;
}

}  // namespace vantle::app
