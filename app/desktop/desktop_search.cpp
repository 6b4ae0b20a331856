// The index as the desktops' search panes see it.
#include "app/desktop/desktop_search.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "app/desktop/file_icons.hpp"
#include "platform/utf8.hpp"

namespace vantle::app {
namespace {

// Turns typed words or result ids into requests to the index and reshapes the answers into rows a
// pane can show. Searching and narrowing build their query with queryOfTerms and pass the response
// to results(), which registers each hit's path in ids_. Those ids come back later to be narrowed,
// described, opened, revealed or copied, and pathOf is the one gate that turns them into paths.
// Lookups that fail yield an empty list, whereas actions return a text saying why.
constexpr size_t kMostTerms = 64;
constexpr size_t kMostQueryBytes = 1024;

// "~/Documents" for a folder in home, the folder itself otherwise.
std::string shownFolder(const std::string& folder, const std::string& home) {
  // The character after the prefix must be a slash, so with home "/home/u" the folder
  // "/home/u/Docs" becomes "~/Docs" but "/home/u2" stays as it is. A home of "/" is left out, or
  // the root folder itself would be shown as "~".
  if (!home.empty() && home != "/" &&
      (folder == home || (folder.starts_with(home) && folder[home.size()] == '/'))) {
    std::string shown = "~";
    shown.append(std::string_view(folder).substr(home.size()));
    return shown;
  }
  return folder;
}

}  // namespace

std::optional<std::string> queryOfTerms(const std::vector<std::string>& terms) {
  // Empty terms count towards this limit, since it is checked before they are skipped.
  if (terms.empty() || terms.size() > kMostTerms) return std::nullopt;
  std::string query;
  for (const std::string& term : terms) {
    if (term.empty()) continue;
    if (!query.empty()) query.push_back(' ');
    query.append(term);
    // The size includes the joining spaces and is checked after each term, so exactly 1,024 bytes
    // pass, and a longer query is refused whole rather than cut short.
    if (query.size() > kMostQueryBytes) return std::nullopt;
  }
  if (query.empty()) return std::nullopt;
  return query;
}

DesktopSearch::DesktopSearch(AppContext& app, Programs programs)
    : app_(app), programs_(std::move(programs)) {}

// Keeps the order of the response, and derives relevance from the position: the first row gets
// 1.0, the second 0.95, the tenth 0.55, never less than 0.1. An error or a response without
// results gives an empty list.
std::vector<DesktopResult> DesktopSearch::results(const link::VantleResponse& response) {
  std::vector<DesktopResult> found;
  if (response.error || !response.results) return found;
  for (const link::VantleSearchResult& hit : *response.results) {
    DesktopResult result;
    result.id = ids_.idFor(hit.path);
    result.path = hit.path;
    result.isDir = hit.isDir;
    // For "/etc/hosts" the slash is at 4, giving the folder "/etc" and the name "hosts"; for
    // "/vmlinuz" it is at 0, and the folder has to be set to "/" because the part before the slash
    // is empty. The root itself keeps "/" as its name. Name and folder are made valid UTF-8, as
    // D-Bus strings must be, while result.path keeps the original bytes.
    size_t slash = hit.path.rfind('/');
    std::string folder = slash == 0 ? "/" : hit.path.substr(0, slash);
    result.name = platform::validUtf8(slash == 0 && hit.path.size() == 1
                                          ? hit.path
                                          : std::string_view(hit.path).substr(slash + 1));
    result.description = platform::validUtf8(shownFolder(folder, app_.home));
    result.icons = iconNames(hit.path, hit.isDir);
    // The order is what counts; KRunner mixes runners' results by this, so the best is 1.
    result.relevance = std::max(0.1, 1.0 - 0.05 * static_cast<double>(found.size()));
    found.push_back(std::move(result));
  }
  return found;
}

std::vector<DesktopResult> DesktopSearch::search(const std::vector<std::string>& terms) {
  std::optional<std::string> query = queryOfTerms(terms);
  if (!query) return {};
  link::VantleRequest request;
  request.command = link::VantleCommand::search;
  request.query = *query;
  request.maxResults = static_cast<int64_t>(kFirstResults);
  return results(answerLocalSearch(app_, request, Requester{}));
}

std::vector<DesktopResult> DesktopSearch::narrow(const std::vector<std::string>& previous,
                                                 const std::vector<std::string>& terms) {
  std::optional<std::string> query = queryOfTerms(terms);
  if (!query) return {};
  // Only ids handed out count, so no more of them than are kept need be looked at.
  std::vector<std::string> paths;
  for (const std::string& id : previous) {
    if (paths.size() == ResultIds::kDefaultCapacity) break;
    if (auto path = pathOf(id)) paths.push_back(std::move(*path));
  }
  // With no honoured id left there is nothing to narrow, so the index is not asked.
  if (paths.empty()) return {};
  link::VantleRequest request;
  request.command = link::VantleCommand::search;
  request.query = *query;
  request.maxResults = static_cast<int64_t>(kFirstResults);
  return results(answerLocalSearch(app_, request, Requester{}, &paths));
}

std::vector<DesktopResult> DesktopSearch::describe(const std::vector<std::string>& ids) {
  std::vector<DesktopResult> described;
  for (const std::string& id : ids) {
    std::optional<std::string> path = pathOf(id);
    if (!path) continue;
    struct stat facts {};
    // A path that can no longer be read by stat is still described, as a file rather than a
    // folder.
    bool isDir = ::stat(path->c_str(), &facts) == 0 && S_ISDIR(facts.st_mode);
    link::VantleResponse one;
    // Wraps the path as a one-hit response so that results() builds the name, folder and icons
    // just as for a search. One hit gives exactly one row, which is why front() can be used below.
    one.results.emplace().push_back(link::VantleSearchResult{*path, isDir, 0, 0, 1});
    std::vector<DesktopResult> result = results(one);
    // The id asked about, which for an indexed path is the path itself.
    result.front().id = id;
    described.push_back(std::move(result.front()));
  }
  return described;
}

// Tries the ids handed out first, then accepts an absolute UTF-8 path if the index of the scope
// holding it has that entry.
std::optional<std::string> DesktopSearch::pathOf(std::string_view id) const {
  if (auto path = ids_.pathOf(id)) return path;
  // A path the index holds: what a pane may have kept from an earlier run of the app.
  if (id.empty() || id.front() != '/' || !platform::isValidUtf8(id)) return std::nullopt;
  std::optional<size_t> scope = app_.store.scopeHolding(id);
  if (!scope) return std::nullopt;
  bool held = false;
  app_.store.readIndexes([&](const std::vector<const NameIndex*>& indexes) {
    // The scope number was obtained before the indexes were opened for reading, so its range and a
    // null index are checked before use. If no check succeeds, held stays false and the id is
    // refused.
    held = *scope < indexes.size() && indexes[*scope] && indexes[*scope]->find(id) != kNoEntry;
  });
  if (!held) return std::nullopt;
  return std::string(id);
}

std::optional<std::string> DesktopSearch::openWith(std::string_view id, const char* action) {
  std::optional<std::string> path = pathOf(id);
  if (!path) return std::string("No such result");
  link::VantleRequest request;
  request.command = link::VantleCommand::open;
  request.paths = std::vector<std::string>{*path};
  request.action = action;
  // The response's error is the result: absent when the file manager or program was asked
  // successfully, otherwise the text to show.
  return answerOpen(app_, request, Requester{}).error;
}

std::optional<std::string> DesktopSearch::open(std::string_view id) { return openWith(id, "open"); }

std::optional<std::string> DesktopSearch::reveal(std::string_view id) {
  return openWith(id, "reveal");
}

std::optional<std::string> DesktopSearch::copyPath(std::string_view id) {
  std::optional<std::string> path = pathOf(id);
  if (!path) return std::string("No such result");
  return copyToClipboard(*path, programs_.find);
}

std::optional<std::string> DesktopSearch::launchSearch(const std::vector<std::string>& terms) {
  // The joined query serves only as a check here; the words themselves go to the terminal as
  // separate arguments.
  if (!queryOfTerms(terms)) return std::string("Nothing to search for");
  auto argv = terminalCommand(programs_.vantle, terms, programs_.find);
  if (!argv) return std::string("No terminal found to show the search in");
  if (programs_.start(*argv) != 0) return argv->front() + " could not be started";
  return std::nullopt;
}

}  // namespace vantle::app
