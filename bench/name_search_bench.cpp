// The app's name search alone, in process, on a folder tree such as scripts/bench-app writes:
// the tree is walked into an index once, then each query is searched many times as the app
// searches it (the same threads, limit and filters) and the median and fastest times printed.
// This is where the search's own time is worked on; scripts/bench-app gives the figures end to
// end.
//
//   name_search_bench [--cold] TREE [THREADS] [RUNS] [QUERY...]
//
// --cold reads 64 MB of other memory before each run (not timed), as the app's searches meet the
// index: between two requests the tool's process, the reply and other programs have had the
// caches, and a search kept to a folder reads its entries from memory.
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

// What --cold reads between runs; its sum is printed so that the reads are not left out.
std::vector<uint64_t> evictor;
uint64_t evicted = 0;

void evictCaches() {
  if (evictor.empty()) evictor.assign((64u << 20) / sizeof(uint64_t), 1);
  for (size_t i = 0; i < evictor.size(); i += 8) evicted += evictor[i]++;
}

Timed timeQuery(const IndexStore& store, const std::string& tree, const std::string& text,
                unsigned threads, int runs, bool cold) {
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
    if (cold) evictCaches();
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
  bool cold = argc > 1 && std::string(argv[1]) == "--cold";
  if (cold) {
    --argc;
    ++argv;
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: name_search_bench [--cold] TREE [THREADS] [RUNS] [QUERY...]\n");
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
    Timed timed = timeQuery(store, tree, query, threads, runs, cold);
    std::printf("%-22s median %.3f ms  fastest %.3f ms  %lld matches\n", query.c_str(),
                timed.median, timed.fastest, static_cast<long long>(timed.matched));
  }
  if (cold) std::printf("(%llu read between runs)\n", static_cast<unsigned long long>(evicted));
  return 0;
}
