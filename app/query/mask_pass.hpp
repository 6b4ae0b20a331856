// The first pass of a search: which slots of an index could hold a match, judged by their
// character masks alone.
//
// A query asks a name to cover at least one need of each group (one group for the words that can
// match a name, one for each list of extensions to choose from); a need is a pair of masks, the
// word's character mask and its fine mask, which the slot's two masks must cover. A slot passes
// when its mask is not 0 (a free slot) and it covers one need of every group; without groups
// every live slot passes. The masks are read four at a time with SSE2 where the processor has it
// (every x86-64 does), which makes the pass over a million slots take about a fifth of a
// millisecond on one core; before them, each run of sixteen slots is asked by its joined masks,
// so that a word with a letter few names hold reads about one mask in sixteen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/index/name_index.hpp"

namespace vantle::app {

struct MaskNeed {
  uint32_t mask = 0;
  uint32_t fineMask = 0;
};

// The need of a word, or of an ending a name must have: the masks of its text.
MaskNeed maskNeed(std::string_view foldedText);

struct MaskTest {
  // Every group must have a need that the slot's masks cover; groups are never empty.
  std::vector<std::vector<MaskNeed>> groups;

  // Adds a group. An empty list adds nothing (it would rule out everything, which is never
  // meant: a query without name words asks nothing of names), nor does one holding a need that
  // every name covers.
  void require(std::vector<MaskNeed> anyOf);
  bool passes(uint32_t mask, uint32_t fineMask) const;
};

// How many slots one call of `maskPass` reads at most: what the caller's buffer must hold.
inline constexpr size_t kMaskBatch = 4096;

// An index's masks as the pass reads them (NameIndex::masks, fineMasks and runMasks).
struct MaskArrays {
  const uint32_t* masks;
  const uint32_t* fineMasks;
  // For each run of NameIndex::kMaskRun slots, its masks joined (NameIndex::runMasks).
  const uint32_t* runMasks;
};

// Writes to `out` the slots in [begin, end) whose masks pass, in order, and returns how many.
// `end - begin` is at most kMaskBatch.
size_t maskPass(const MaskArrays& arrays, size_t begin, size_t end, const MaskTest& test,
                EntryId* out);

// How many of the first `runCount` runs of slots the test lets through by their joined masks
// alone (their fine masks not asked), counted up to `enough` at most: what the pass will read,
// told before it, which a search shares among threads only when it is long.
size_t runsLetThrough(const uint32_t* runMasks, size_t runCount, const MaskTest& test,
                      size_t enough);

}  // namespace vantle::app
