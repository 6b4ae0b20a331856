// The search engine against a plain reference scan: on generated trees in two scopes, every
// query of a table, in both modes, with operators and limits (and, on a tree large enough to be
// shared among threads, on one to four threads), must give the same hits in the same order, with
// the same scores and qualities, and the same count of matches as checking every entry with
// matchEntry and sorting them all.
// The shortcuts the engine takes (masks, scattered letters read in blocks, score ceilings,
// folder marks, shared-out slots) may lose no hit and add none.
#include "app/query/index_search.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>

#include "app/query/query_parser.hpp"

namespace vantle::app {
namespace index_search_test {
namespace {

constexpr int64_t kNow = 1'700'000'000;
const std::string kFirstTop = "/gen/home";
// The second scope's own path holds a query word, which every entry there then matches.
const std::string kSecondTop = "/gen/Report-archive";

// A seeded tree of names as people make them: words of a short list in any case, joined in every
// way, with digits, extensions, hidden files and folders, names longer than 32 bytes and names of
// non-ASCII letters, a large folder of names of one length, times, sizes and labels. Some entries
// are removed, renamed and moved afterwards and others added in the free slots, so that folders
// whose parents come after them in the index are there too.
class TreeMaker {
 public:
  explicit TreeMaker(uint32_t seed) : random_(seed) {}

  std::unique_ptr<NameIndex> make(const std::string& top, size_t entries) {
    auto index = std::make_unique<NameIndex>(top);
    index_ = index.get();
    folders_ = {NameIndex::root()};
    while (index_->count() < entries) {
      EntryId folder = folders_[below(folders_.size())];
      if (index_->depth(folder) > 7 && folder != NameIndex::root()) continue;
      fill(folder);
    }
    EntryId big = add(NameIndex::root(), "Scans", true);
    for (unsigned i = 0; i < 1500; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "scan_%05u.pdf", i);
      add(big, name, false);
    }
    // A chain of folders whose names are known, for searches kept to a folder deep down.
    EntryId deep = add(NameIndex::root(), "Deep", true);
    for (const char* folder : {"Report 2023", "notes"}) {
      deep = add(deep, folder, true);
      for (int i = 0; i < 40; ++i) add(deep, name(i % 5 == 0), i % 5 == 0);
    }
    // A folder of known name with a large tree below it, for searches kept to it whose folders
    // are shared among threads.
    std::vector<EntryId> within{add(NameIndex::root(), "Projects", true)};
    for (int i = 0; i < 400; ++i) {
      EntryId folder = within[below(within.size())];
      if (index_->depth(folder) > 9) continue;
      size_t before = folders_.size();
      fill(folder);
      within.insert(within.end(), folders_.begin() + static_cast<ptrdiff_t>(before),
                    folders_.end());
    }
    // A few names with a character that no other name has, spread over the tree: a word with it
    // rules out nearly every run of slots by their joined masks, but for the runs holding these.
    for (int i = 0; i < 12; ++i) {
      add(folders_[below(folders_.size())], "Quill(" + std::to_string(i) + ").md", false);
    }
    std::vector<EntryId> held = holdersOfOneWord();
    reshape();
    // After the walk: a folder renamed to hold a word, and files moved between folders that hold
    // different words, or none, each leaving its run of slots.
    std::erase_if(holders_, [&](EntryId id) { return !index_->isLive(id); });
    if (holders_.size() > 2) index_->move(holders_[2], index_->parent(holders_[2]), "misc report");
    for (size_t i = 0; i < held.size() && !holders_.empty(); i += 7) {
      if (!index_->isLive(held[i])) continue;
      EntryId to = holders_[(i / 7) % holders_.size()];
      std::string newName = std::string(index_->name(held[i])) + "_" + std::to_string(i);
      if (index_->findChild(to, newName) == kNoEntry) index_->move(held[i], to, newName);
    }
    return index;
  }

 private:
  size_t below(size_t bound) { return random_() % bound; }
  bool chance(unsigned percent) { return below(100) < percent; }

  std::string word() {
    static const char* const kWords[] = {
        "report", "Report", "REPORT",      "notes",       "Notes", "final",  "draft",   "data",
        "2023",   "2019",   "caf\xc3\xa9", "r-e-p-o-r-t", "rep",   "port",   "x",       "summary",
        "budget", "photo",  "q",           "music",       "video", "garden", "kitchen", "travel",
        "zoo",    "misc",   "old",         "new",         "copy",  "temp",   "mix",     "track",
        "album",  "stuff",  "ideas",       "memo",        "brief", "pitch",  "lab"};
    return kWords[below(std::size(kWords))];
  }

  std::string name(bool isDir) {
    std::string name = chance(4) ? "." : "";
    size_t words = 1 + below(chance(5) ? 8 : 3);
    static const char* const kJoins[] = {"_", "-", " ", ".", ""};
    const char* join = kJoins[below(std::size(kJoins))];
    for (size_t i = 0; i < words; ++i) {
      if (i > 0) name += join;
      name += word();
    }
    if (chance(20)) name += std::to_string(below(100));
    if (!isDir) {
      static const char* const kEnds[] = {".pdf", ".PDF", ".txt", ".tar.gz", "", ".md", ".Pdf"};
      name += kEnds[below(std::size(kEnds))];
    }
    return name.substr(0, 255);
  }

  EntryId add(EntryId folder, std::string name, bool isDir) {
    while (index_->findChild(folder, name) != kNoEntry)
      name.append(1, '_').append(std::to_string(below(1000)));
    EntryId id = index_->addChild(folder, name, isDir);
    if (chance(92)) {
      EntryFacts facts;
      facts.modified = kNow - static_cast<int64_t>(below(3 * 365 * 86400));
      facts.created = facts.modified - static_cast<int64_t>(below(86400 * 30));
      facts.size = chance(1) ? (5ull << 30) + below(1000) : below(5'000'000);
      facts.known = true;
      index_->setFacts(id, facts);
    }
    if (chance(3)) {
      static const char* const kTags[] = {"red", "Blue", "client work", "red,blue", "urgent"};
      static const char* const kAuthors[] = {"", "alice", "Bob Smith"};
      index_->setLabels(
          id, EntryLabels{kTags[below(std::size(kTags))], kAuthors[below(std::size(kAuthors))]});
    }
    if (isDir) folders_.push_back(id);
    return id;
  }

  void fill(EntryId folder) {
    size_t subfolders = below(4);
    size_t files = below(chance(10) ? 80 : 12);
    for (size_t i = 0; i < subfolders; ++i) add(folder, name(true), true);
    for (size_t i = 0; i < files; ++i) add(folder, name(false), false);
  }

  bool inside(EntryId id, EntryId folder) const {
    for (EntryId up = id; up != NameIndex::root(); up = index_->parent(up)) {
      if (up == folder) return true;
    }
    return false;
  }

  EntryId liveEntry() {
    for (;;) {
      auto id = static_cast<EntryId>(1 + below(index_->slotCount() - 1));
      if (index_->isLive(id)) return id;
    }
  }

  // Folders whose names hold one word of a query of several, or none, with files holding the
  // others, their children added in short turns so that runs of slots hold several folders'
  // children, as a walk of several threads leaves them: a search that took one run's folder for
  // another, or missed one, would lose hits. Returns the files.
  std::vector<EntryId> holdersOfOneWord() {
    EntryId mixed = add(NameIndex::root(), "Mixed", true);
    holders_.clear();
    for (const char* folder : {"Report drafts", "2023", "misc", "notes final", "old", "x 2023"}) {
      holders_.push_back(add(mixed, folder, true));
    }
    static const char* const kHeld[] = {"2023 plan.txt",   "report.pdf", "summary.md",
                                        "report-2023.txt", "notes.md",   "final draft 2023"};
    std::vector<EntryId> files;
    EntryId folder = holders_[0];
    for (int i = 0; i < 400; ++i) {
      if (chance(40)) folder = holders_[below(holders_.size())];
      files.push_back(add(folder, kHeld[below(std::size(kHeld))], false));
    }
    return files;
  }

  void reshape() {
    for (int i = 0; i < 150; ++i) index_->remove(liveEntry());
    std::erase_if(folders_, [&](EntryId id) { return !index_->isLive(id); });
    for (int i = 0; i < 150; ++i) {
      EntryId moved = liveEntry();
      EntryId to = folders_[below(folders_.size())];
      if (inside(to, moved)) continue;
      std::string newName =
          chance(50) ? name(index_->isDir(moved)) : std::string(index_->name(moved));
      if (index_->findChild(to, newName) != kNoEntry) continue;
      index_->move(moved, to, newName);
    }
    for (int i = 0; i < 40; ++i) fill(folders_[below(folders_.size())]);
  }

  std::mt19937 random_;
  NameIndex* index_ = nullptr;
  std::vector<EntryId> folders_;
  std::vector<EntryId> holders_;
};

// What a query asks for beyond its text: the shape of the request around it.
struct Case {
  std::string text;
  // Folders to keep to, relative to the first scope's top ("" is the top itself), or absolute.
  std::vector<std::string> folders = {};
  std::vector<size_t> scopes = {};
  std::optional<std::string> suffix = {};
  bool leaveOutHidden = false;
};

// A long query by its start and length, which keeps the tests' names short.
void PrintTo(const Case& c, std::ostream* out) {
  if (c.text.size() <= 60) {
    *out << '"' << c.text << '"';
  } else {
    *out << '"' << c.text.substr(0, 20) << "...\" (" << c.text.size() << " bytes)";
  }
}

std::string absolute(const std::string& folder) {
  if (folder.starts_with('/')) return folder;
  return folder.empty() ? kFirstTop : kFirstTop + "/" + folder;
}

SearchFilters filtersOf(const ParsedQuery& parsed, const Case& c) {
  SearchFilters filters;
  if (!parsed.extensions.empty()) filters.extensions.push_back(parsed.extensions);
  filters.leftOutExtensions = parsed.leftOutExtensions;
  filters.filesOnly = parsed.filesOnly;
  filters.dirsOnly = parsed.foldersOnly;
  filters.maxDepth = parsed.depth;
  filters.times = parsed.times;
  filters.sizes = parsed.sizes;
  filters.tags = parsed.tags;
  filters.authors = parsed.authors;
  for (const std::string& folder : c.folders) filters.folders.push_back(absolute(folder));
  filters.scopes = c.scopes;
  filters.suffix = c.suffix;
  filters.leaveOutHidden = c.leaveOutHidden;
  return filters;
}

std::string lower(std::string_view text) { return folded(text); }

bool endsWith(std::string_view name, std::string_view end) { return lower(name).ends_with(end); }

// How many names below `folder` the path is (1 for the folder's own entries); 0 when it is not
// below it.
size_t levelsBelow(std::string_view folder, std::string_view path) {
  std::string top(folder);
  if (!top.ends_with('/')) top += '/';
  if (!path.starts_with(top)) return 0;
  std::string_view rest = path.substr(top.size());
  size_t levels = 0;
  for (size_t i = 0; i < rest.size(); ++i) {
    if ((i == 0 || rest[i - 1] == '/') && rest[i] != '/') ++levels;
  }
  return levels;
}

bool anyLabel(std::string_view list, bool commaSeparated, const LabelTerm& term) {
  std::vector<std::string> labels;
  std::string label;
  for (char c : std::string(list) + (commaSeparated ? "," : "")) {
    if (commaSeparated && c == ',') {
      labels.push_back(lower(label));
      label.clear();
    } else {
      label += c;
    }
  }
  if (!commaSeparated) labels.push_back(lower(label));
  for (const std::string& held : labels) {
    for (const std::string& wanted : term.anyOf) {
      if (held.find(wanted) != std::string::npos) return true;
    }
  }
  return false;
}

// Every filter, restated from its description over the entry's path and facts.
bool passesFilters(const NameIndex& index, EntryId id, const std::string& path,
                   const SearchFilters& filters) {
  bool isDir = index.isDir(id);
  std::string_view name = index.name(id);
  if ((filters.dirsOnly && !isDir) || (filters.filesOnly && isDir)) return false;
  if (filters.suffix) {
    std::string end = lower(*filters.suffix);
    if (end.ends_with('/')) {
      if (!isDir) return false;
      end.pop_back();
    }
    if (!endsWith(name, end)) return false;
  }
  for (const auto& group : filters.extensions) {
    if (std::none_of(group.begin(), group.end(), [&](auto& end) { return endsWith(name, end); })) {
      return false;
    }
  }
  for (const std::string& end : filters.leftOutExtensions) {
    if (endsWith(name, end)) return false;
  }
  EntryFacts facts = index.facts(id);
  if ((!filters.times.empty() || !filters.sizes.empty()) && !facts.known) return false;
  for (const TimeTerm& term : filters.times) {
    if (!term.span.holds(term.field == TimeField::modified ? facts.modified : facts.created)) {
      return false;
    }
  }
  if (!filters.sizes.empty() && isDir) return false;
  for (const SizeSpan& span : filters.sizes) {
    if (!span.holds(facts.size)) return false;
  }
  for (const LabelTerm& term : filters.tags) {
    if (!anyLabel(index.labels(id).tags, true, term)) return false;
  }
  for (const LabelTerm& term : filters.authors) {
    if (!anyLabel(index.labels(id).author, false, term)) return false;
  }
  if (filters.folders.empty()) {
    if (filters.maxDepth && levelsBelow(index.rootPath(), path) > *filters.maxDepth) return false;
  } else if (std::none_of(filters.folders.begin(), filters.folders.end(), [&](auto& folder) {
               size_t levels = levelsBelow(folder, path);
               return levels > 0 && (!filters.maxDepth || levels <= *filters.maxDepth);
             })) {
    return false;
  }
  if (filters.leaveOutHidden) {
    for (EntryId up = index.parent(id); up != NameIndex::root(); up = index.parent(up)) {
      if (index.name(up).starts_with('.')) return false;
    }
  }
  return true;
}

// Every entry of every scope searched, matched with matchEntry, all of them sorted.
SearchOutcome referenceSearch(const std::vector<const NameIndex*>& indexes, const Query& query,
                              const SearchFilters& filters, size_t limit) {
  struct Hit {
    SearchHit hit;
    size_t scope;
    EntryId id;
  };
  std::vector<Hit> hits;
  for (size_t scope = 0; scope < indexes.size(); ++scope) {
    if (!filters.scopes.empty() &&
        std::find(filters.scopes.begin(), filters.scopes.end(), scope) == filters.scopes.end()) {
      continue;
    }
    const NameIndex& index = *indexes[scope];
    for (EntryId id = 1; id < index.slotCount(); ++id) {
      if (!index.isLive(id)) continue;
      // Words without a "/" are in the path above the name when one of its names holds them.
      std::string above;
      EntryContext context;
      context.inFolders = [&](const QueryWord& word) {
        if (above.empty()) above = lower(index.path(index.parent(id)));
        return above.find(word.folded) != std::string::npos;
      };
      context.path = [&] { return index.path(id); };
      auto match = matchEntry(query, index.name(id), context);
      if (!match) continue;
      std::string path = index.path(id);
      if (!passesFilters(index, id, path, filters)) continue;
      hits.push_back(
          {{path, index.isDir(id), match->score + depthBonus(index.depth(id)), match->quality},
           scope,
           id});
    }
  }
  std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
    if (a.hit.score != b.hit.score) return a.hit.score > b.hit.score;
    if (a.hit.path.size() != b.hit.path.size()) return a.hit.path.size() < b.hit.path.size();
    if (a.hit.path != b.hit.path) return a.hit.path < b.hit.path;
    return std::pair(a.scope, a.id) < std::pair(b.scope, b.id);
  });
  SearchOutcome outcome;
  outcome.matched = static_cast<int64_t>(hits.size());
  for (size_t i = 0; i < std::min(limit, hits.size()); ++i) outcome.hits.push_back(hits[i].hit);
  return outcome;
}

std::string shown(const SearchHit& hit) {
  return std::to_string(hit.score) + " q" + std::to_string(hit.quality) + " " + hit.path +
         (hit.isDir ? "/" : "");
}

// The count, then the first hit that differs and the one before it: the whole lists would bury
// the difference.
std::vector<std::string> difference(const SearchOutcome& found, const SearchOutcome& wanted) {
  if (found.matched != wanted.matched) {
    return {std::to_string(found.matched) + " matches",
            std::to_string(wanted.matched) + " matches"};
  }
  for (size_t i = 0; i < std::max(found.hits.size(), wanted.hits.size()); ++i) {
    std::string a = i < found.hits.size() ? shown(found.hits[i]) : "(none)";
    std::string b = i < wanted.hits.size() ? shown(wanted.hits[i]) : "(none)";
    if (a == b) continue;
    std::string before = i > 0 ? shown(wanted.hits[i - 1]) + " then " : "";
    return {"hit " + std::to_string(i + 1) + ": " + a,
            "hit " + std::to_string(i + 1) + ": " + before + b};
  }
  return {};
}

// A store of two scopes whose first one holds some `entries` entries.
IndexStore* madeStore(size_t entries) {
  auto* store = new IndexStore(scopesForFolders({kFirstTop, kSecondTop}, "/gen/nobody"),
                               IgnoreRules{}, IndexStore::Options{});
  EXPECT_TRUE(store->restore(0, TreeMaker(7).make(kFirstTop, entries), 1));
  EXPECT_TRUE(store->restore(1, TreeMaker(11).make(kSecondTop, 3'000), 1));
  return store;
}

// A search's limit and the threads it is given.
using Run = std::pair<size_t, unsigned>;

// The case in both modes, for each run, against the reference.
void expectWhatTheReferenceFinds(const IndexStore& store, const Case& c,
                                 const std::vector<Run>& runs) {
  for (bool fuzzy : {true, false}) {
    auto read = parseSearchQuery(c.text, fuzzy, kNow);
    ASSERT_TRUE(std::holds_alternative<ParsedQuery>(read)) << std::get<std::string>(read);
    ParsedQuery parsed = std::get<ParsedQuery>(read);
    parsed.names.finish();
    SearchFilters filters = filtersOf(parsed, c);
    SearchOutcome expected;
    store.readIndexes([&](const std::vector<const NameIndex*>& indexes) {
      expected = referenceSearch(indexes, parsed.names, filters, 10'000);
    });
    for (auto [limit, threads] : runs) {
      SearchOutcome wanted = expected;
      if (wanted.hits.size() > limit) wanted.hits.resize(limit);
      SearchOutcome found = searchIndex(store, parsed.names, filters, limit, threads);
      ASSERT_EQ(difference(found, wanted), std::vector<std::string>{})
          << (fuzzy ? "fuzzy" : "exact") << ", limit " << limit << ", " << threads << " threads";
    }
  }
}

// The searches of one generated tree of some `kEntries` entries, made once for them all.
template <size_t kEntries>
class SearchOfATree : public ::testing::TestWithParam<Case> {
 protected:
  static void SetUpTestSuite() { store_ = madeStore(kEntries); }
  static void TearDownTestSuite() {
    delete store_;
    store_ = nullptr;
  }
  static inline IndexStore* store_ = nullptr;
};

// Every operator and shape of request, on a tree small enough to be searched on one thread.
using IndexSearchTest = SearchOfATree<6'000>;
// Searches whose slots are shared among threads, which a tree of 50 000 slots or more is.
using ThreadedIndexSearchTest = SearchOfATree<52'000>;

TEST_P(IndexSearchTest, FindsWhatEveryEntryCheckedInTurnFinds) {
  expectWhatTheReferenceFinds(*store_, GetParam(), {{1, 1}, {7, 1}, {30, 1}, {500, 1}});
}

TEST_P(ThreadedIndexSearchTest, FindsTheSameOnEveryNumberOfThreads) {
  expectWhatTheReferenceFinds(*store_, GetParam(), {{1, 1}, {7, 3}, {30, 2}, {30, 4}, {500, 3}});
}

INSTANTIATE_TEST_SUITE_P(
    Queries, ThreadedIndexSearchTest,
    ::testing::Values(Case{"report"}, Case{"x"}, Case{"qzq"}, Case{"quill("}, Case{"l( md"},
                      Case{"report 2023"}, Case{"notes final draft"}, Case{"2023 final"},
                      Case{"^rep"}, Case{"ext:pdf"}, Case{"size:>1mb"}, Case{"#red"},
                      Case{"report", {""}}, Case{"report", {"Projects"}},
                      Case{"depth:20", {"Projects"}}, Case{"2023 notes", {"Projects"}},
                      Case{"depth:3 report", {"Projects"}}, Case{"depth:4 notes", {""}},
                      Case{"dm:2023", {}, {}, {}, true}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

INSTANTIATE_TEST_SUITE_P(
    Queries, IndexSearchTest,
    ::testing::Values(
        // Words alone: common, short, rare, absent, in any case, with digits, dots, non-ASCII
        // letters, longer than a block, and the empty pieces of a tie.
        Case{"report"}, Case{"REPORT"}, Case{"rep"}, Case{"x"}, Case{"q"}, Case{"qzq"},
        Case{"2023"}, Case{"report.pdf"}, Case{"caf\xc3\xa9"}, Case{"t-e"},
        Case{"reportreportreportreportreportreport"}, Case{"rpt"}, Case{"scan_0"}, Case{"oo"},
        Case{"rrr"}, Case{"notesfinaldraftdata"}, Case{"quill("}, Case{"l(1"},
        // Several words, which names or folders above may hold, also more words than the folder
        // marks keep.
        Case{"report 2023"}, Case{"notes final draft"}, Case{"report archive"},
        Case{"2023 report notes"}, Case{"final 2023"}, Case{"report 2023 ext:pdf"},
        Case{"report 2023 dm:2023"}, Case{"2023 report", {}, {}, {}, true}, Case{"r e p o r t x q"},
        Case{"data photo budget summary notes final draft"},
        // More words than the screening of names notes for the checks after it.
        Case{[] {
          std::string text;
          for (int i = 0; i < 70; ++i) text += i % 7 == 6 ? "tro " : "e ";
          return text + "report";
        }()},
        // Operators.
        Case{"ext:pdf"}, Case{".pdf report"}, Case{"ext:pdf;txt notes"}, Case{"!.pdf report"},
        Case{"!draft report"}, Case{"!rep"}, Case{"'report"}, Case{"'rpt"}, Case{"^rep"},
        Case{"port$"}, Case{"^report$"}, Case{"^notes report"}, Case{"file:report"},
        Case{"folder:notes"}, Case{"folder:"}, Case{"depth:2 report"}, Case{"depth:1"},
        Case{"#red"}, Case{"#red|urgent notes"}, Case{"@alice"}, Case{"@bob report"},
        Case{"dm:2023"}, Case{"dm:<30d report"}, Case{"dc:>2022 ext:pdf"}, Case{"size:>1mb"},
        Case{"size:>4gb"}, Case{"size:<1kb notes"}, Case{"notes/ report"}, Case{"!/final/ report"},
        Case{"^/gen/home/report"}, Case{"pdf$ !/draft/"},
        // Requests around them: folders, scopes, a suffix, hidden folders left out.
        Case{"report", {"", ""}}, Case{"report", {"Scans"}}, Case{"scan", {"Scans"}},
        Case{"notes", {"Deep/Report 2023"}}, Case{"depth:2", {"Deep/Report 2023"}},
        Case{"2023 notes", {"Deep"}}, Case{"notes depth:2", {""}}, Case{"depth:3", {"/gen"}},
        Case{"report", {"/gen/Report-archive"}}, Case{"report", {}, {1}}, Case{"notes", {}, {0}},
        Case{"report", {}, {}, ".PDF"}, Case{"notes", {}, {}, "/"},
        Case{"dm:2023", {}, {}, {}, true}, Case{"size:>1mb", {}, {}, {}, true}));

// Two hits of the same score and path length at the end of the list: the one whose path comes
// first is kept, whichever the index holds first.
TEST(IndexSearchTiesTest, KeepsTheFirstPathsAtTheEndOfTheList) {
  IndexStore store(scopesForFolders({"/t"}, "/nobody"), IgnoreRules{}, IndexStore::Options{});
  auto index = std::make_unique<NameIndex>("/t");
  for (const char* folder : {"d", "c", "b", "a"}) {
    index->addChild(index->addChild(NameIndex::root(), folder, true), "x.txt", false);
  }
  ASSERT_TRUE(store.restore(0, std::move(index), 1));
  auto query = parseQuery("x", true);
  for (size_t limit : {1, 2}) {
    std::vector<std::string> paths;
    for (const SearchHit& hit : searchIndex(store, *query, {}, limit, 1).hits) {
      paths.push_back(hit.path);
    }
    std::vector<std::string> expected{"/t/a/x.txt", "/t/b/x.txt"};
    expected.resize(limit);
    EXPECT_EQ(paths, expected);
  }
}

}  // namespace
}  // namespace index_search_test
}  // namespace vantle::app
