// The app's name search alone, in process, on a folder tree such as scripts/bench-app writes:
// the tree is walked into an index once, then each query is searched many times as the app
// searches it (the same threads, limit and filters) and the median and fastest times printed.
// This is where the search's own time is worked on; scripts/bench-app gives the figures end to
// end.
//
//   name_search_bench TREE [THREADS] [RUNS] [QUERY...]
//
// The folders of in: are taken relative to TREE. Without queries, those of the
// benchmark: a rare word, a common one, two words, no hit, a folder, a name's start and a time
// with a word.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <variant>
#include <vector>

#include "app/index/index_store.hpp"
#include "app/index/scope.hpp"
#include "app/query/index_search.hpp"
#include "app/query/query_parser.hpp"

namespace {

using namespace vantle::app;

struct Timed {
  double median = 0;
  double fastest = 0;
  int64_t matched = 0;
};

Timed timeQuery(const IndexStore& store, const std::string& tree, const std::string& text,
                unsigned threads, int runs) {
  auto read = parseSearchQuery(text, true, std::time(nullptr));
  if (!std::holds_alternative<ParsedQuery>(read)) {
    std::fprintf(stderr, "%s: %s\n", text.c_str(), std::get<std::string>(read).c_str());
    std::exit(64);
  }
  ParsedQuery parsed = std::get<ParsedQuery>(read);
  parsed.names.finish();
  SearchFilters filters;
  for (const std::string& folder : parsed.inFolders) filters.folders.push_back(tree + "/" + folder);
  filters.times = parsed.times;
  filters.sizes = parsed.sizes;
  if (!parsed.extensions.empty()) filters.extensions.push_back(parsed.extensions);
  std::vector<double> times;
  Timed timed;
  for (int i = 0; i < runs; ++i) {
    auto started = std::chrono::steady_clock::now();
    SearchOutcome outcome = searchIndex(store, parsed.names, filters, 30, threads);
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count());
    timed.matched = outcome.matched;
  }
  std::sort(times.begin(), times.end());
  timed.median = times[times.size() / 2];
  timed.fastest = times.front();
  return timed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: name_search_bench TREE [THREADS] [RUNS] [QUERY...]\n");
    return 64;
  }
  std::string tree = argv[1];
  unsigned threads = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 4;
  int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 41;
  std::vector<std::string> queries(argv + std::min(argc, 4), argv + argc);
  if (queries.empty()) {
    queries = {"quillmoth",        "report",  "report 2023",  "qvzq",
               "in:Desktop/draft", "^report", "dm:<7d report"};
  }

  IndexStore::Options options;
  options.walkThreads = 4;
  IndexStore store(scopesForFolders({tree}, "/nonexistent"), IgnoreRules{}, options);
  auto started = std::chrono::steady_clock::now();
  store.startWalk(0, true);
  store.waitForWalks();
  std::printf("walked %lld entries in %.0f ms\n", static_cast<long long>(store.entryCount()),
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                  .count());
  for (const std::string& query : queries) {
    Timed timed = timeQuery(store, tree, query, threads, runs);
    std::printf("%-22s median %.3f ms  fastest %.3f ms  %lld matches\n", query.c_str(),
                timed.median, timed.fastest, static_cast<long long>(timed.matched));
  }
  return 0;
}
