// The best hits of a search.
#include "app/query/best_hits.hpp"

#include <algorithm>

namespace vantle::app {

// Keeps pointers to both arguments, so the index vector and the shared floor must outlive this
// object.
BestHits::BestHits(size_t limit, const std::vector<const NameIndex*>& indexes,
                   std::atomic<int64_t>& sharedFloor)
    : limit_(limit), indexes_(&indexes), sharedFloor_(&sharedFloor) {}

// An empty path means not looked up yet; the result is kept in the hit, so later comparisons reuse
// it.
const std::string& BestHits::pathOf(RankedHit& hit) const {
  if (hit.path.empty()) hit.path = (*indexes_)[hit.scope]->path(hit.id);
  return hit.path;
}

// Higher scores come first, then shorter paths. Path text is fetched only when both tie, and scope
// and id settle equal paths.
bool BestHits::before(RankedHit& a, RankedHit& b) const {
  if (a.score != b.score) return a.score > b.score;
  if (a.pathLength != b.pathLength) return a.pathLength < b.pathLength;
  if (int order = pathOf(a).compare(pathOf(b)); order != 0) return order < 0;
  if (a.scope != b.scope) return a.scope < b.scope;
  return a.id < b.id;
}

void BestHits::offer(size_t scope, EntryId id, int64_t score, int64_t quality) {
  if (limit_ == 0) return;
  // A score equal to the floor goes on, since it may still win on path length or path.
  if (score < floor()) return;
  bool full = heap_.size() >= limit_;
  RankedHit hit{score, (*indexes_)[scope]->pathLength(id), scope, id, quality, {}};
  // With before as the heap's "less", the front is the worst hit kept, the one to replace.
  auto worseLast = [this](RankedHit& a, RankedHit& b) { return before(a, b); };
  if (full) {
    if (!before(hit, heap_.front())) return;
    std::pop_heap(heap_.begin(), heap_.end(), worseLast);
    heap_.back() = std::move(hit);
  } else {
    heap_.push_back(std::move(hit));
  }
  std::push_heap(heap_.begin(), heap_.end(), worseLast);
  if (heap_.size() < limit_) return;
  int64_t worst = heap_.front().score;
  int64_t shared = sharedFloor_->load(std::memory_order_relaxed);
  // Raises the floor, never lowers it: a failed exchange reloads shared, and the loop ends once
  // another thread has set it at or above worst.
  while (shared < worst && !sharedFloor_->compare_exchange_weak(shared, worst)) {
  }
}

std::vector<RankedHit> BestHits::merged(std::vector<BestHits>& lists, size_t limit) {
  std::vector<RankedHit> all;
  for (BestHits& list : lists) {
    std::move(list.heap_.begin(), list.heap_.end(), std::back_inserter(all));
    list.heap_.clear();
  }
  if (lists.empty()) return all;
  // The first list's indexes resolve every hit's scope, so all the lists must be built on the same
  // indexes.
  const BestHits& order = lists.front();
  size_t kept = std::min(limit, all.size());
  std::partial_sort(all.begin(), all.begin() + static_cast<ptrdiff_t>(kept), all.end(),
                    [&](RankedHit& a, RankedHit& b) { return order.before(a, b); });
  all.resize(kept);
  // Fills in the paths that no tie had called for.
  for (RankedHit& hit : all) order.pathOf(hit);
  return all;
}

}  // namespace vantle::app
