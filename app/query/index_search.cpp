// Searching the live index on several threads.
#include "app/query/index_search.hpp"

#include <algorithm>
#include <thread>

namespace vantle::app {
namespace {

struct Candidate {
  int64_t score;
  size_t pathLength;
  size_t scope;
  EntryId id;
  int64_t quality;
};

// Better candidates sort first: higher score, then shorter path, then an order that stays the
// same from one search to the next.
bool better(const Candidate& a, const Candidate& b) {
  if (a.score != b.score) return a.score > b.score;
  if (a.pathLength != b.pathLength) return a.pathLength < b.pathLength;
  if (a.scope != b.scope) return a.scope < b.scope;
  return a.id < b.id;
}

bool endsWithFolded(std::string_view name, std::string_view foldedEnd) {
  if (foldedEnd.size() > name.size()) return false;
  // Called for every candidate of a suffix search: compare in place, without a folded copy.
  return containsFolded(name.substr(name.size() - foldedEnd.size()), foldedEnd);
}

struct SuffixRule {
  std::string foldedEnd;
  bool foldersOnly = false;
};

class Scan {
 public:
  Scan(const Query& query, const SearchFilters& filters, size_t limit)
      : query_(query), filters_(filters), limit_(limit) {
    if (filters.suffix) {
      suffix_.emplace();
      std::string_view text = *filters.suffix;
      if (!text.empty() && text.back() == '/') {
        suffix_->foldersOnly = true;
        text.remove_suffix(1);
      }
      foldInto(text, suffix_->foldedEnd);
    }
  }

  // Checks the slots [begin, end) of one scope's index, keeping the best in `best`.
  void run(const NameIndex& index, size_t scope, size_t begin, size_t end,
           std::vector<Candidate>& best, int64_t& matched) const {
    const uint32_t* masks = index.masks();
    const std::vector<uint32_t>& needs = query_.nameMasks;
    // One word, the usual query, gets the tightest loop.
    uint32_t need = needs.size() == 1 ? needs[0] : 0;
    for (size_t slot = std::max<size_t>(begin, 1); slot < end; ++slot) {
      uint32_t mask = masks[slot];
      if (mask == 0 || (mask & need) != need) continue;
      if (needs.size() > 1 && std::none_of(needs.begin(), needs.end(),
                                           [&](uint32_t word) { return (mask & word) == word; })) {
        continue;
      }
      auto id = static_cast<EntryId>(slot);
      bool isDir = index.isDir(id);
      if (filters_.dirsOnly && !isDir) continue;
      std::string_view name = index.name(id);
      if (suffix_) {
        if (suffix_->foldersOnly && !isDir) continue;
        if (!endsWithFolded(name, suffix_->foldedEnd)) continue;
      }
      EntryContext context;
      context.inFolders = [&](const QueryWord& word) {
        for (EntryId up = index.parent(id); up != NameIndex::root(); up = index.parent(up)) {
          if (containsFolded(index.name(up), word.folded)) return true;
        }
        return containsFolded(index.rootPath(), word.folded);
      };
      context.path = [&] { return index.path(id); };
      auto match = matchEntry(query_, name, context);
      if (!match) continue;
      if (!filters_.folders.empty() && !insideFolders(index.path(id))) continue;
      ++matched;
      Candidate candidate{match->score + depthBonus(index.depth(id)), index.pathLength(id), scope,
                          id, match->quality};
      if (best.size() < limit_) {
        best.push_back(candidate);
        std::push_heap(best.begin(), best.end(), better);
      } else if (better(candidate, best.front())) {
        std::pop_heap(best.begin(), best.end(), better);
        best.back() = candidate;
        std::push_heap(best.begin(), best.end(), better);
      }
    }
  }

 private:
  bool insideFolders(const std::string& path) const {
    for (const std::string& folder : filters_.folders) {
      if (isWithin(path, folder) && path != folder) return true;
    }
    return false;
  }

  const Query& query_;
  const SearchFilters& filters_;
  size_t limit_;
  std::optional<SuffixRule> suffix_;
};

}  // namespace

SearchOutcome searchIndex(const IndexStore& store, const Query& query, const SearchFilters& filters,
                          size_t limit, unsigned threads) {
  SearchOutcome outcome;
  if (limit == 0) return outcome;
  Scan scan(query, filters, limit);
  threads = std::max(1u, threads);
  std::vector<std::vector<Candidate>> best(threads);
  std::vector<int64_t> matched(threads, 0);

  const std::vector<size_t> searched =
      filters.scopes.empty() ? store.defaultSearchScopes() : filters.scopes;
  store.readIndexes([&](const std::vector<const NameIndex*>& indexes) {
    for (size_t scope = 0; scope < indexes.size(); ++scope) {
      if (std::find(searched.begin(), searched.end(), scope) == searched.end()) continue;
      const NameIndex& index = *indexes[scope];
      size_t slots = index.slotCount();
      // Small indexes are not worth a thread.
      unsigned used = slots < 50000 ? 1 : threads;
      size_t chunk = (slots + used - 1) / used;
      std::vector<std::thread> workers;
      for (unsigned t = 1; t < used; ++t) {
        workers.emplace_back([&, t] {
          scan.run(index, scope, t * chunk, std::min(slots, (t + 1) * chunk), best[t], matched[t]);
        });
      }
      scan.run(index, scope, 0, std::min(slots, chunk), best[0], matched[0]);
      for (auto& worker : workers) worker.join();
    }

    std::vector<Candidate> all;
    for (auto& list : best) all.insert(all.end(), list.begin(), list.end());
    for (int64_t count : matched) outcome.matched += count;
    std::vector<std::pair<Candidate, std::string>> ranked;
    ranked.reserve(all.size());
    for (const Candidate& candidate : all) {
      ranked.emplace_back(candidate, indexes[candidate.scope]->path(candidate.id));
    }
    // Equal scores and lengths fall back to the paths' order, so results read the same each time.
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
      if (a.first.score != b.first.score) return a.first.score > b.first.score;
      if (a.first.pathLength != b.first.pathLength) return a.first.pathLength < b.first.pathLength;
      return a.second < b.second;
    });
    if (ranked.size() > limit) ranked.resize(limit);
    for (auto& [candidate, path] : ranked) {
      outcome.hits.push_back(SearchHit{std::move(path),
                                       indexes[candidate.scope]->isDir(candidate.id),
                                       candidate.score, candidate.quality});
    }
  });
  return outcome;
}

}  // namespace vantle::app
