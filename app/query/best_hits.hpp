// The best hits of a search, kept as the entries come, in the order results are shown.
//
// Hits are ordered by score (higher first), then by path length (shorter first), then by path,
// and last by scope and entry, so that which hits make the list never depends on how the slots
// were shared between threads or in which order a walk added them. The path is built only to
// settle a tie of score and length with a hit already kept, which the shortest paths rarely meet.
// One list per thread; `merged` joins them at the end. The lists of one search share a floor:
// once any of them is full, an entry below its worst hit cannot make the joined list either, so
// no thread needs to rank it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/index/name_index.hpp"

namespace vantle::app {

struct RankedHit {
  int64_t score = 0;
  size_t pathLength = 0;
  size_t scope = 0;
  EntryId id = kNoEntry;
  int64_t quality = 0;
  // Empty until it is needed.
  std::string path;
};

// Each list on cache lines of its own: the threads' lists lie side by side, and a thread that
// keeps a hit would otherwise take the line that its neighbour's list is on.
class alignas(64) BestHits {
 public:
  // `indexes` are the scopes' indexes, by scope, as the search reads them; `sharedFloor`, which
  // all the lists of a search are given, starts at kNoFloor.
  BestHits(size_t limit, const std::vector<const NameIndex*>& indexes,
           std::atomic<int64_t>& sharedFloor);

  static constexpr int64_t kNoFloor = INT64_MIN;

  // The score an entry needs at least to be kept, kNoFloor while every list has room. Inline,
  // and a plain number rather than an optional one: a search asks it for every match, and an
  // optional passed around cost it a stall on the stack each time.
  [[gnu::always_inline]] int64_t floor() const {
    int64_t shared = sharedFloor_->load(std::memory_order_relaxed);
    if (heap_.size() < limit_ || heap_.empty()) return shared;
    return std::max(shared, heap_.front().score);
  }
  // Keeps the entry when it is among the best so far.
  void offer(size_t scope, EntryId id, int64_t score, int64_t quality);

  // The best `limit` hits of all the lists, best first, each with its path.
  static std::vector<RankedHit> merged(std::vector<BestHits>& lists, size_t limit);

 private:
  // Whether `a` comes before `b` in the results.
  bool before(RankedHit& a, RankedHit& b) const;
  const std::string& pathOf(RankedHit& hit) const;

  size_t limit_;
  const std::vector<const NameIndex*>* indexes_;
  std::atomic<int64_t>* sharedFloor_;
  // A heap whose front is the worst hit kept.
  std::vector<RankedHit> heap_;
};

}  // namespace vantle::app
