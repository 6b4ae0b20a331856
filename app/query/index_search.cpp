// Searching the live index on several threads.
#include "app/query/index_search.hpp"

#include <algorithm>
#include <thread>
#include <unordered_set>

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

// Whether one of the labels in a list holds one of the term's alternatives, in any case. Tags
// come as one comma-separated list; an author is one text.
bool labelHolds(std::string_view list, bool commaSeparated, const LabelTerm& term) {
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = commaSeparated ? list.find(',', start) : std::string_view::npos;
    if (end == std::string_view::npos) end = list.size();
    std::string_view label = list.substr(start, end - start);
    for (const std::string& wanted : term.anyOf) {
      if (containsFolded(label, wanted)) return true;
    }
    start = end + 1;
  }
  return false;
}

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
      if (filters_.maxDepth && index.depth(id) + 1 > *filters_.maxDepth) continue;
      consider(index, scope, id, best, matched);
    }
  }

  // Checks the entries below the folder `top` of one scope's index, down to `depthLeft` levels
  // (nothing: no limit), keeping the best in `best`.
  void runBelow(const NameIndex& index, size_t scope, EntryId top,
                std::optional<unsigned> depthLeft, std::vector<Candidate>& best, int64_t& matched,
                std::unordered_set<EntryId>* seen) const {
    const uint32_t* masks = index.masks();
    std::vector<std::pair<EntryId, unsigned>> pending{{top, 0}};
    while (!pending.empty()) {
      auto [folder, depth] = pending.back();
      pending.pop_back();
      if (depthLeft && depth >= *depthLeft) continue;
      for (EntryId id = index.firstChild(folder); id != kNoEntry; id = index.nextSibling(id)) {
        if (index.isDir(id)) pending.emplace_back(id, depth + 1);
        uint32_t mask = masks[id];
        if (!query_.nameMasks.empty() &&
            std::none_of(query_.nameMasks.begin(), query_.nameMasks.end(),
                         [&](uint32_t word) { return (mask & word) == word; })) {
          continue;
        }
        if (seen && !seen->insert(id).second) continue;
        consider(index, scope, id, best, matched);
      }
    }
  }

 private:
  // Everything but the name's mask and the folders the entry is in.
  void consider(const NameIndex& index, size_t scope, EntryId id, std::vector<Candidate>& best,
                int64_t& matched) const {
    bool isDir = index.isDir(id);
    if (filters_.dirsOnly && !isDir) return;
    if (filters_.filesOnly && isDir) return;
    std::string_view name = index.name(id);
    if (suffix_) {
      if (suffix_->foldersOnly && !isDir) return;
      if (!endsWithFolded(name, suffix_->foldedEnd)) return;
    }
    for (const std::vector<std::string>& group : filters_.extensions) {
      if (std::none_of(group.begin(), group.end(),
                       [&](const std::string& end) { return endsWithFolded(name, end); })) {
        return;
      }
    }
    for (const std::string& end : filters_.leftOutExtensions) {
      if (endsWithFolded(name, end)) return;
    }
    if (!filters_.times.empty() || !filters_.sizes.empty()) {
      EntryFacts facts = index.facts(id);
      if (!facts.known) return;
      for (const TimeTerm& term : filters_.times) {
        if (!term.span.holds(term.field == TimeField::modified ? facts.modified : facts.created)) {
          return;
        }
      }
      if (!filters_.sizes.empty() && isDir) return;
      for (const SizeSpan& span : filters_.sizes) {
        if (!span.holds(facts.size)) return;
      }
    }
    if (!filters_.tags.empty() || !filters_.authors.empty()) {
      const EntryLabels& labels = index.labels(id);
      for (const LabelTerm& term : filters_.tags) {
        if (!labelHolds(labels.tags, true, term)) return;
      }
      for (const LabelTerm& term : filters_.authors) {
        if (!labelHolds(labels.author, false, term)) return;
      }
    }
    if (filters_.leaveOutHidden) {
      for (EntryId up = index.parent(id); up != NameIndex::root(); up = index.parent(up)) {
        if (index.name(up).starts_with('.')) return;
      }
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
    if (!match) return;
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

  const Query& query_;
  const SearchFilters& filters_;
  size_t limit_;
  std::optional<SuffixRule> suffix_;
};

// The folders a search is kept to, as they meet one scope's tree: the entries to go below, and
// how many levels the limit leaves below each.
struct FolderStart {
  EntryId top;
  std::optional<unsigned> depthLeft;
};

// Folders apart from those inside another of them (which add nothing, without a depth limit).
std::vector<std::string> outermost(std::vector<std::string> folders, bool depthLimited) {
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  if (depthLimited) return folders;
  std::vector<std::string> kept;
  for (const std::string& folder : folders) {
    if (!kept.empty() && isWithin(folder, kept.back())) continue;
    kept.push_back(folder);
  }
  return kept;
}

unsigned levelsBetween(std::string_view outer, std::string_view inner) {
  std::string_view rest = inner.substr(outer.size());
  unsigned levels = 0;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '/' && i + 1 < rest.size() && rest[i + 1] != '/') ++levels;
  }
  if (outer == "/" && !inner.empty() && inner != "/") ++levels;
  return levels;
}

std::vector<FolderStart> folderStarts(const NameIndex& index, const std::vector<std::string>& folders,
                                      std::optional<unsigned> maxDepth) {
  std::vector<FolderStart> starts;
  const std::string& root = index.rootPath();
  for (const std::string& folder : folders) {
    if (isWithin(folder, root)) {
      EntryId top = index.find(folder);
      if (top == kNoEntry || !index.isDir(top)) continue;
      starts.push_back({top, maxDepth});
    } else if (isWithin(root, folder)) {
      // The whole scope lies inside the folder: its top is already some levels down.
      unsigned down = levelsBetween(folder, root);
      if (maxDepth && down >= *maxDepth) continue;
      starts.push_back({NameIndex::root(),
                        maxDepth ? std::optional<unsigned>(*maxDepth - down) : std::nullopt});
    }
  }
  return starts;
}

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
  const std::vector<std::string> folders =
      outermost(filters.folders, filters.maxDepth.has_value());
  store.readIndexes([&](const std::vector<const NameIndex*>& indexes) {
    for (size_t scope = 0; scope < indexes.size(); ++scope) {
      if (std::find(searched.begin(), searched.end(), scope) == searched.end()) continue;
      const NameIndex& index = *indexes[scope];
      if (!filters.folders.empty()) {
        std::vector<FolderStart> starts = folderStarts(index, folders, filters.maxDepth);
        // A folder that holds the whole scope, with no depth to keep to: the scope is searched
        // whole, on every thread, as if no folder were named.
        bool whole = !filters.maxDepth &&
                     std::any_of(starts.begin(), starts.end(), [](const FolderStart& start) {
                       return start.top == NameIndex::root();
                     });
        if (!whole) {
          // Folders that overlap (left only with a depth limit) must not count a hit twice.
          std::unordered_set<EntryId> seen;
          for (const FolderStart& start : starts) {
            scan.runBelow(index, scope, start.top, start.depthLeft, best[0], matched[0],
                          starts.size() > 1 ? &seen : nullptr);
          }
          continue;
        }
      }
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
