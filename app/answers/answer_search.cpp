// Answers to searches: over the message port, and as text over TCP.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <unordered_set>

#include "app/answers/answers.hpp"
#include "app/answers/content_notes.hpp"
#include "app/content/content_service.hpp"
#include "app/content/content_terms.hpp"
#include "app/content/text_match.hpp"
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

// The words of a quick filter's extensions or exclusions: ".png .jpg", "png, jpg".
std::vector<std::string> filterWords(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text + " ") {
    if (c == ' ' || c == ',' || c == ';' || c == '\t') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  return words;
}

// Whether two folders lie on different file systems; false when either cannot be looked at.
bool onAnotherDrive(const std::string& folder, const std::string& from) {
  struct stat a {
  }, b{};
  return ::stat(folder.c_str(), &a) == 0 && ::stat(from.c_str(), &b) == 0 && a.st_dev != b.st_dev;
}

bool isFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string joined(const std::string& folder, const std::string& rest) {
  return folder.back() == '/' ? folder + rest : folder + "/" + rest;
}

// The folder an in: term names. One with a leading / or ~ is as written; another starts from the
// one drive the search is kept to, or from its one folder when that folder holds it and is on
// the startup disk, and otherwise from Home.
std::optional<std::string> inFolderPath(const std::string& typed, const std::string& home,
                                        const std::optional<std::string>& drive,
                                        const std::vector<std::string>& folders) {
  std::string path;
  if (typed.front() == '/') {
    path = typed;
  } else if (typed == "~" || typed.starts_with("~/")) {
    path = home + typed.substr(1);
  } else if (drive) {
    path = joined(*drive, typed);
  } else if (folders.size() == 1 && !onAnotherDrive(folders.front(), "/") &&
             isFolder(joined(folders.front(), typed))) {
    path = joined(folders.front(), typed);
  } else {
    path = joined(home, typed);
  }
  return requestPath(path, Requester{});
}

// The search's folders with the in: folders: those inside the folders narrow the search to
// them, those outside add to them.
std::vector<std::string> withInFolders(const std::vector<std::string>& folders,
                                       const std::vector<std::string>& inFolders) {
  std::vector<std::string> inside;
  std::vector<std::string> outside;
  for (const std::string& folder : inFolders) {
    bool within = std::any_of(folders.begin(), folders.end(),
                              [&](const std::string& f) { return isWithin(folder, f); });
    (within ? inside : outside).push_back(folder);
  }
  std::vector<std::string> result = inside.empty() ? folders : inside;
  result.insert(result.end(), outside.begin(), outside.end());
  return result;
}

std::string matchesText(int64_t matched, size_t shown) {
  std::string text = groupedNumber(matched) + (matched == 1 ? " match" : " matches");
  if (static_cast<size_t>(matched) > shown) text += ", best " + groupedNumber(shown) + " shown";
  return text;
}

// What a file found by its content adds to its score: its relevance, ahead of what the name
// adds beyond a whole-name match.
constexpr int64_t kRelevanceWeight = 10;
// The most files the content index is asked for in one search.
constexpr size_t kMostContentHits = 100'000;

// The files read for content terms when the rest of the query finds more: the first so many.
constexpr size_t kFilesRead = 2000;
constexpr size_t kFilesReadWithReadAll = 200'000;
constexpr double kReadingSeconds = 60;

using Candidates = std::vector<std::vector<std::pair<EntryId, int64_t>>>;

// Adds the entries of the files at `hits` (path and relevance percent) to `candidates`, by
// scope; a file already there keeps its score, and files the name index does not hold (left out
// since, or in no scope searched) are dropped.
void addCandidates(const IndexStore& store, const std::vector<content::ContentHit>& hits,
                   Candidates& candidates) {
  std::vector<std::pair<size_t, const content::ContentHit*>> placed;
  for (const content::ContentHit& hit : hits) {
    if (auto scope = store.scopeHolding(hit.path)) placed.emplace_back(*scope, &hit);
  }
  store.readIndexes([&](const std::vector<const NameIndex*>& indexes) {
    candidates.resize(indexes.size());
    std::vector<std::unordered_set<EntryId>> present(indexes.size());
    for (size_t scope = 0; scope < candidates.size(); ++scope) {
      for (const auto& [id, extra] : candidates[scope]) present[scope].insert(id);
    }
    for (const auto& [scope, hit] : placed) {
      if (scope >= indexes.size() || !indexes[scope]) continue;
      EntryId id = indexes[scope]->find(hit->path);
      if (id != kNoEntry && present[scope].insert(id).second) {
        candidates[scope].emplace_back(id, hit->percent * kRelevanceWeight);
      }
    }
  });
}

// For each author term, by scope, the entries whose documents name such an author.
std::vector<std::vector<std::unordered_set<EntryId>>> authorsOfDocuments(
    AppContext& app, const std::vector<LabelTerm>& authors) {
  std::vector<std::vector<std::unordered_set<EntryId>>> sets;
  for (const LabelTerm& term : authors) {
    // The scopes are looked up before the indexes are read: the store's two locks are taken in
    // that order.
    std::vector<std::pair<size_t, std::string>> placed;
    for (std::string& path : app.content->filesByAuthor(term.anyOf)) {
      if (auto scope = app.store.scopeHolding(path)) placed.emplace_back(*scope, std::move(path));
    }
    auto& byScope = sets.emplace_back();
    app.store.readIndexes([&](const std::vector<const NameIndex*>& indexes) {
      byScope.resize(indexes.size());
      for (const auto& [scope, path] : placed) {
        if (scope >= indexes.size() || !indexes[scope]) continue;
        EntryId id = indexes[scope]->find(path);
        if (id != kNoEntry) byScope[scope].insert(id);
      }
    });
  }
  return sets;
}

// The files whose text holds the query's content terms: what the content index found (not in
// exact mode, where a term matches anywhere and only reading tells), and, when the rest of the
// query narrows the search, what reading the first files it finds shows. `notes` says for the
// status what was left unread.
std::variant<Candidates, std::string> findInsideFiles(AppContext& app, const PreparedSearch& search,
                                                      std::string& notes) {
  const std::vector<ContentClause>& clauses = search.parsed.content;
  const bool exact = !search.query.fuzzy;
  Candidates candidates;
  if (!exact) {
    auto found = app.content->find(clauses, kMostContentHits);
    if (auto* error = std::get_if<std::string>(&found)) return *error;
    addCandidates(app.store, std::get<std::vector<content::ContentHit>>(found), candidates);
  }
  if (!search.narrowed) return candidates;

  SearchFilters rest = search.filters;
  rest.filesOnly = true;
  size_t most = search.readAll ? kFilesReadWithReadAll : kFilesRead;
  SearchOutcome others = searchIndex(app.store, search.query, rest, most, app.searchThreads);
  std::vector<std::string> paths;
  for (SearchHit& hit : others.hits) paths.push_back(std::move(hit.path));
  content::DirectReadOutcome read = app.content->readFound(
      paths, content::TextMatcher(clauses, exact), search.readAll, /*onlyUnheld=*/!exact);
  std::vector<content::ContentHit> matched;
  for (std::string& path : read.matched) matched.push_back({std::move(path), 1});
  addCandidates(app.store, matched, candidates);

  notes += readingNotes({read.onSlowDrives, others.matched, most, kFilesReadWithReadAll,
                         search.readAll, read.outOfTime});
  return candidates;
}

}  // namespace

size_t searchResultLimit(const link::VantleRequest& request) {
  return static_cast<size_t>(
      std::clamp<int64_t>(request.maxResults.value_or(kDefaultResults), 1, kMostResults));
}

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
  // The folders the search is kept to, before its in: terms.
  std::vector<std::string> folders;
  auto addFilterFolders = [&](const nlohmann::json& filter) {
    for (const auto& folder : filter.value("folders", nlohmann::json::array())) {
      if (!folder.is_string() || folder.get<std::string>().empty()) continue;
      if (auto path = requestPath(folder.get<std::string>(), Requester{})) {
        folders.push_back(*path);
      }
    }
  };
  std::optional<nlohmann::json> folderFilter;
  std::optional<unsigned> filterDepth;
  if (request.folderFilter) {
    folderFilter = findFilter(saved, "folder", *request.folderFilter);
    if (!folderFilter) return "No folder filter named \"" + *request.folderFilter + "\"";
    size_t before = folders.size();
    addFilterFolders(*folderFilter);
    // A filter whose folders all fail to resolve must not widen into a search of everything.
    if (folders.size() == before) {
      return "The folder filter \"" + *request.folderFilter + "\" names no folder to search";
    }
    auto depth = folderFilter->find("maxDepth");
    if (depth != folderFilter->end() && depth->is_number_integer() && depth->get<int64_t>() >= 0) {
      filterDepth = static_cast<unsigned>(std::min<int64_t>(depth->get<int64_t>(), UINT32_MAX));
    }
  }
  std::vector<std::string> filterExtensions;
  std::vector<std::string> filterLeftOut;
  std::vector<std::string> filterExcludedWords;
  if (request.quickFilter) {
    auto quick = findFilter(saved, "quick", *request.quickFilter);
    if (!quick) return "No quick filter named \"" + *request.quickFilter + "\"";
    if (!quick->contains("rawQuery")) {
      for (const std::string& word : filterWords(quick->value("extensions", ""))) {
        std::string extension = word.front() == '.' ? std::string() : std::string(".");
        extension += folded(word);
        if (extension.size() > 1) filterExtensions.push_back(extension);
      }
      for (const std::string& word : filterWords(quick->value("exclude", ""))) {
        if (word.size() > 1 && word.front() == '.') {
          filterLeftOut.push_back(folded(word));
        } else {
          filterExcludedWords.push_back(word);
        }
      }
      std::string match = quick->value("match", "both");
      if (match == "files") search.filters.filesOnly = true;
      if (match == "folders") search.filters.dirsOnly = true;
    }
    addFilterFolders(*quick);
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
  auto parsed = parseSearchQuery(text, fuzzy, static_cast<int64_t>(std::time(nullptr)));
  if (auto* error = std::get_if<std::string>(&parsed)) return *error;
  search.parsed = std::move(std::get<ParsedQuery>(parsed));
  ParsedQuery& query = search.parsed;
  if (!query.content.empty()) {
    if (!app.content) {
      return std::string(
          "vantle-app cannot search inside files here: its content indexer (vantle-content) is "
          "not installed beside it");
    }
    std::string unsearchable = content::unsearchableClause(query.content);
    if (!unsearchable.empty()) return unsearchable;
  }
  for (const std::string& word : filterExcludedWords) {
    QueryWord excluded = queryWord(word);
    excluded.negated = true;
    excluded.literal = true;
    query.names.words.push_back(std::move(excluded));
  }
  query.names.finish();
  search.query = query.names;

  if (request.maxResults.value_or(kDefaultResults) < 1) {
    return std::string("maxResults must be 1 or more");
  }
  search.limit = searchResultLimit(request);

  SearchFilters& filters = search.filters;
  if (request.suffixPattern && !request.suffixPattern->empty()) {
    filters.suffix = *request.suffixPattern;
  }
  filters.dirsOnly = filters.dirsOnly || request.dirsOnly.value_or(false) || query.foldersOnly;
  filters.filesOnly = filters.filesOnly || query.filesOnly;
  if (filters.dirsOnly && filters.filesOnly) {
    return std::string("The search keeps to files and to folders at once, which leaves nothing");
  }
  if (filters.dirsOnly && !query.sizes.empty()) {
    return std::string(
        "size: keeps to files and the search to folders, which leaves nothing: folders have no "
        "size here");
  }
  if (!query.extensions.empty()) filters.extensions.push_back(query.extensions);
  if (!filterExtensions.empty()) filters.extensions.push_back(filterExtensions);
  filters.leftOutExtensions = query.leftOutExtensions;
  filters.leftOutExtensions.insert(filters.leftOutExtensions.end(), filterLeftOut.begin(),
                                   filterLeftOut.end());
  filters.times = query.times;
  filters.sizes = query.sizes;
  filters.tags = query.tags;
  filters.authors = query.authors;
  filters.maxDepth = filterDepth;
  if (query.depth && (!filters.maxDepth || *query.depth < *filters.maxDepth)) {
    filters.maxDepth = query.depth;
  }
  if (request.folderPrefixes) {
    for (const std::string& folder : *request.folderPrefixes) {
      if (folder.empty()) continue;
      auto path = requestPath(folder, requester);
      if (!path) return "Cannot tell which folder \"" + folder + "\" means: give a full path";
      folders.push_back(*path);
    }
    // Only empty pieces: no restriction was meant.
  }
  auto scopes = namedScopes(app.store, request.scopes);
  if (auto* error = std::get_if<std::string>(&scopes)) return *error;
  filters.scopes = std::get<std::vector<size_t>>(scopes);
  // The Everything index is searched alone. Built on first use: the tool waits 150 seconds for
  // such a search, so the walk gets a little less before the answer says how far it got.
  bool everything = request.everything.value_or(false);
  if (everything) {
    if (auto why = app.everything->ready(140)) return *why;
    filters.scopes = {app.everything->scope()};
  }
  // Every drive's index alone, plugged in or not; the scopes named with it are searched too.
  if (request.allDrives.value_or(false) && !everything) {
    search.drives = app.volumes->list();
    std::erase_if(search.drives,
                  [&](const Volume& drive) { return !app.store.enabled(drive.scope); });
    if (search.drives.empty())
      return std::string("No drive is indexed: vantle volume list shows them");
    if (!request.scopes || request.scopes->empty()) filters.scopes.clear();
    for (const Volume& drive : search.drives) filters.scopes.push_back(drive.scope);
  }

  if (!query.inFolders.empty()) {
    // A search kept to one drive reads its in: folders from that drive.
    std::optional<std::string> drive;
    if (filters.scopes.size() == 1 &&
        app.store.scope(filters.scopes.front()).kind == ScopeKind::volume) {
      drive = app.store.scope(filters.scopes.front()).path;
    }
    std::vector<std::string> inFolders;
    for (const std::string& typed : query.inFolders) {
      auto path = inFolderPath(typed, app.home, drive, folders);
      if (!path) return "Cannot tell which folder \"in:" + typed + "\" means";
      inFolders.push_back(*path);
    }
    folders = withInFolders(folders, inFolders);
    // A folder outside the scopes searched by default is searched in the scope that holds it;
    // one that no scope holds has nothing to find, which is said rather than answered empty.
    bool named = !filters.scopes.empty();
    std::vector<size_t> searched = named ? filters.scopes : app.store.defaultSearchScopes();
    for (const std::string& folder : inFolders) {
      auto covers = [&](size_t scope) {
        const std::string& root = app.store.scope(scope).path;
        return isWithin(folder, root) || isWithin(root, folder);
      };
      if (std::any_of(searched.begin(), searched.end(), covers)) continue;
      auto holder = app.store.scopeHolding(folder);
      if (!named && holder && app.store.enabled(*holder)) {
        searched.push_back(*holder);
        continue;
      }
      return "Nothing in " + folder + " is indexed" +
             (named ? " in the scopes searched" : std::string()) +
             ": vantle scopes lists the indexed folders, and vantle index add puts a path in";
    }
    filters.scopes = searched;
  }
  filters.folders = folders;
  // Terms that a file must lack take their files from the rest of the query.
  bool onlyLacking = !query.content.empty() &&
                     std::all_of(query.content.begin(), query.content.end(),
                                 [](const ContentClause& clause) { return clause.negated; });
  bool narrowed = query.names.hasNameWord() || !filters.extensions.empty() || !folders.empty() ||
                  !filters.times.empty() || !filters.sizes.empty() || !filters.tags.empty() ||
                  !filters.authors.empty() || filters.suffix || request.quickFilter ||
                  request.folderFilter || (request.scopes && !request.scopes->empty());
  search.narrowed = narrowed;
  search.readAll = request.readAll.value_or(false);
  if (!query.content.empty() && !fuzzy && !narrowed) {
    return std::string(
        "Exact mode finds [terms] anywhere in the text by reading the files the rest of the query "
        "finds: add a name, an extension, a folder or a filter");
  }
  if (onlyLacking && !narrowed) {
    return std::string(
        "With only ! terms in brackets the rest of the query has to narrow the search: add a "
        "name, an extension, a folder or a filter ([!paid] .pdf in:invoices)");
  }
  // Dates or sizes alone leave out what hides in hidden folders, unless every file is asked for.
  filters.leaveOutHidden = query.onlyTimesOrSizes() && filterExtensions.empty() &&
                           folders.empty() && !request.readAll.value_or(false);
  return search;
}

link::VantleResponse answerLocalSearch(AppContext& app, const link::VantleRequest& request,
                                       const Requester& requester,
                                       const std::vector<std::string>* within) {
  auto started = std::chrono::steady_clock::now();
  auto prepared = prepareSearch(app, request, requester);
  if (auto* error = std::get_if<std::string>(&prepared)) return failure(*error);
  auto& search = std::get<PreparedSearch>(prepared);
  // Content terms: the files come from the content index, and from reading what the rest of the
  // query finds; the rest of the query is then checked on them all.
  std::vector<std::vector<std::pair<EntryId, int64_t>>> candidates;
  std::string readingNotes;
  if (!search.parsed.content.empty()) {
    auto found = findInsideFiles(app, search, readingNotes);
    if (auto* error = std::get_if<std::string>(&found)) return failure(*error);
    candidates = std::move(std::get<0>(found));
    search.filters.candidates = &candidates;
    search.filters.filesOnly = true;
  }
  // A search among earlier results checks those entries alone.
  if (within) {
    Candidates earlier;
    std::vector<content::ContentHit> hits;
    for (const std::string& path : *within) hits.push_back({path, 0});
    addCandidates(app.store, hits, earlier);
    if (search.filters.candidates) {
      for (size_t scope = 0; scope < candidates.size(); ++scope) {
        std::unordered_set<EntryId> kept;
        if (scope < earlier.size()) {
          for (const auto& [id, extra] : earlier[scope]) kept.insert(id);
        }
        std::erase_if(candidates[scope],
                      [&](const auto& hit) { return !kept.contains(hit.first); });
      }
    } else {
      candidates = std::move(earlier);
      search.filters.candidates = &candidates;
    }
  }
  // @name also takes the authors that documents name, which the content index read.
  std::vector<std::vector<std::unordered_set<EntryId>>> documentAuthors;
  if (app.content && !search.filters.authors.empty()) {
    documentAuthors = authorsOfDocuments(app, search.filters.authors);
    search.filters.documentAuthors = &documentAuthors;
  }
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
  status += readingNotes;
  if (!search.parsed.content.empty()) status += contentIndexNote(app.content->status());
  response.status = status;
  response.indexCount = app.store.entryCount();
  response.searchMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  return response;
}

link::VantleResponse answerSearch(AppContext& app, const link::VantleRequest& request,
                                  const Requester& requester) {
  if (request.mac) return answerRemoteSearch(app, request);
  // A default search: no computer, drive or scope picked.
  bool picked = request.everything.value_or(false) || request.allDrives.value_or(false) ||
                (request.scopes && !request.scopes->empty());
  if (picked) return answerLocalSearch(app, request, requester);
  return withEverySearchComputers(app, request,
                                  [&] { return answerLocalSearch(app, request, requester); });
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
