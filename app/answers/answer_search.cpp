// Answers to searches: over the message port, and as text over TCP.
#include <chrono>

#include "app/answers/answers.hpp"
#include "app/drives/everything_index.hpp"
#include "app/drives/other_macs.hpp"
#include "app/drives/volumes.hpp"
#include "app/preferences/preferences_file.hpp"
#include "app/preferences/saved_filters.hpp"
#include "app/query/index_search.hpp"

namespace vantle::app {
namespace {

constexpr int64_t kDefaultResults = 30;
constexpr int64_t kMostResults = 10000;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The first date, size or content term or bracketed text in the query: terms this app does not
// search by yet. Empty when there is none.
std::string unsupportedTerm(std::string_view query) {
  static constexpr std::string_view kTerms[] = {
      "modified:", "created:", "dm:", "dc:", "size:", "content:", "!content:"};
  for (size_t start = 0; start < query.size(); ++start) {
    if (start > 0 && !isSpace(query[start - 1])) continue;
    for (std::string_view term : kTerms) {
      if (query.size() - start < term.size()) continue;
      bool same = true;
      for (size_t i = 0; i < term.size() && same; ++i) {
        char c = query[start + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        same = c == term[i];
      }
      if (same) return std::string(term);
    }
  }
  size_t open = query.find('[');
  if (open != std::string_view::npos && query.find(']', open) != std::string_view::npos) {
    return "[...]";
  }
  return "";
}

std::string matchesText(int64_t matched, size_t shown) {
  std::string text = groupedNumber(matched) + (matched == 1 ? " match" : " matches");
  if (static_cast<size_t>(matched) > shown) text += ", best " + groupedNumber(shown) + " shown";
  return text;
}

}  // namespace

std::variant<PreparedSearch, std::string> prepareSearch(AppContext& app,
                                                        const link::VantleRequest& request,
                                                        const Requester& requester) {
  PreparedSearch search;
  search.limit = kDefaultResults;
  std::string text = request.query.value_or("");
  if (request.mac) {
    if (findComputer(readPreferencesOrDefaults(app.preferencesFile), *request.mac)) {
      return "vantle-app cannot search another computer's index yet; search this one";
    }
    return "No other computer named \"" + *request.mac + "\" has been added (vantle mac list)";
  }
  // The saved filters are read only for a search that names one: most searches need nothing
  // from the preferences file.
  const nlohmann::json saved = request.quickFilter || request.folderFilter
                                   ? readPreferencesOrDefaults(app.preferencesFile)
                                   : nlohmann::json::object();
  std::optional<nlohmann::json> folderFilter;
  if (request.folderFilter) {
    folderFilter = findFilter(saved, "folder", *request.folderFilter);
    if (!folderFilter) return "No folder filter named \"" + *request.folderFilter + "\"";
    if (folderFilter->contains("maxDepth")) {
      return std::string("vantle-app cannot limit a folder filter's depth yet; clear its maxDepth");
    }
  }
  if (request.quickFilter) {
    auto quick = findFilter(saved, "quick", *request.quickFilter);
    if (!quick) return "No quick filter named \"" + *request.quickFilter + "\"";
    for (const char* member : {"extensions", "exclude"}) {
      if (quick->contains(member)) {
        return "vantle-app cannot apply a quick filter's " + std::string(member) + " yet";
      }
    }
    std::string match = quick->value("match", "both");
    if (match == "files") return std::string("vantle-app cannot keep to files only yet");
    if (match == "folders") search.filters.dirsOnly = true;
    // The filter's text goes around the typed query; a raw query stands before it instead.
    std::string shaped = quick->value("rawQuery", quick->value("prepend", ""));
    for (const std::string& piece :
         {text, quick->contains("rawQuery") ? std::string() : quick->value("append", "")}) {
      if (piece.empty()) continue;
      if (!shaped.empty()) shaped.push_back(' ');
      shaped.append(piece);
    }
    text = shaped;
  }
  bool fuzzy = true;
  if (request.mode) {
    if (*request.mode == "exact") {
      fuzzy = false;
    } else if (*request.mode != "fuzzy") {
      return "Unknown search mode \"" + *request.mode + "\": use fuzzy or exact";
    }
  }
  if (std::string term = unsupportedTerm(text); !term.empty()) {
    return "vantle-app cannot search by " + term + " terms yet; search by name";
  }
  auto query = parseQuery(text, fuzzy);
  if (!query) return std::string("The search query is empty");
  search.query = std::move(*query);

  int64_t wanted = request.maxResults.value_or(kDefaultResults);
  if (wanted < 1) return std::string("maxResults must be 1 or more");
  search.limit = static_cast<size_t>(std::min(wanted, kMostResults));

  if (request.suffixPattern && !request.suffixPattern->empty()) {
    search.filters.suffix = *request.suffixPattern;
  }
  search.filters.dirsOnly = search.filters.dirsOnly || request.dirsOnly.value_or(false);
  if (folderFilter) {
    for (const auto& folder : folderFilter->value("folders", nlohmann::json::array())) {
      if (!folder.is_string() || folder.get<std::string>().empty()) continue;
      auto path = requestPath(folder.get<std::string>(), Requester{});
      if (!path) continue;
      search.filters.folders.push_back(*path);
    }
    // A filter whose folders all fail to resolve must not widen into a search of everything.
    if (search.filters.folders.empty()) {
      return "The folder filter \"" + *request.folderFilter + "\" names no folder to search";
    }
  }
  if (request.folderPrefixes) {
    for (const std::string& folder : *request.folderPrefixes) {
      if (folder.empty()) continue;
      auto path = requestPath(folder, requester);
      if (!path) return "Cannot tell which folder \"" + folder + "\" means: give a full path";
      search.filters.folders.push_back(*path);
    }
    // Only empty pieces: no restriction was meant.
  }
  auto scopes = namedScopes(app.store, request.scopes);
  if (auto* error = std::get_if<std::string>(&scopes)) return *error;
  search.filters.scopes = std::get<std::vector<size_t>>(scopes);
  // The Everything index is searched alone. Built on first use: the tool waits 150 seconds for
  // such a search, so the walk gets a little less before the answer says how far it got.
  if (request.everything.value_or(false)) {
    if (auto why = app.everything->ready(140)) return *why;
    search.filters.scopes = {app.everything->scope()};
  }
  // Every drive's index alone, plugged in or not; the scopes named with it are searched too.
  if (request.allDrives.value_or(false) && !request.everything.value_or(false)) {
    search.drives = app.volumes->list();
    std::erase_if(search.drives,
                  [&](const Volume& drive) { return !app.store.enabled(drive.scope); });
    if (search.drives.empty())
      return std::string("No drive is indexed: vantle volume list shows them");
    if (!request.scopes || request.scopes->empty()) search.filters.scopes.clear();
    for (const Volume& drive : search.drives) search.filters.scopes.push_back(drive.scope);
  }
  return search;
}

link::VantleResponse answerSearch(AppContext& app, const link::VantleRequest& request,
                                  const Requester& requester) {
  auto started = std::chrono::steady_clock::now();
  auto prepared = prepareSearch(app, request, requester);
  if (auto* error = std::get_if<std::string>(&prepared)) return failure(*error);
  auto& search = std::get<PreparedSearch>(prepared);
  SearchOutcome outcome =
      searchIndex(app.store, search.query, search.filters, search.limit, app.searchThreads);
  link::VantleResponse response;
  response.results.emplace();
  int64_t rank = 0;
  for (SearchHit& hit : outcome.hits) {
    response.results->push_back(
        link::VantleSearchResult{std::move(hit.path), hit.isDir, hit.score, hit.quality, ++rank});
  }
  std::string status = matchesText(outcome.matched, response.results->size());
  if (!search.drives.empty()) {
    status.append(" on ");
    for (size_t i = 0; i < search.drives.size(); ++i) {
      if (i > 0) status.append(", ");
      status.append(search.drives[i].name);
      if (!search.drives[i].mounted) status.append(" (not plugged in)");
    }
  }
  if (app.store.anyWalking()) status += " (still indexing: some files may be missing)";
  response.status = status;
  response.indexCount = app.store.entryCount();
  response.searchMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  return response;
}

std::string answerTextSearch(AppContext& app, const std::string& query) {
  link::VantleRequest request;
  request.command = link::VantleCommand::search;
  request.query = query;
  link::VantleResponse response = answerSearch(app, request, Requester{});
  if (response.error) return "error: " + *response.error + "\n";
  std::string text;
  for (const auto& result : *response.results) {
    text += result.path;
    if (result.isDir) text += '/';
    text += '\n';
  }
  return text;
}

}  // namespace vantle::app
