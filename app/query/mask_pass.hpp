// The first pass of a search: which slots of an index could hold a match, judged by their
// character masks alone.
//
// A query asks a name to cover at least one mask of each group (one group for the words that can
// match a name, one for each list of extensions to choose from). A slot passes when its mask is
// not 0 (a free slot) and covers one mask of every group; without groups every live slot passes.
// The masks are read four at a time with SSE2 where the processor has it (every x86-64 does),
// which makes the pass over a million slots take a fifth of a millisecond on one core.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/index/name_index.hpp"

namespace vantle::app {

struct MaskTest {
  // Every group must have a mask that the slot's mask covers; groups are never empty.
  std::vector<std::vector<uint32_t>> groups;

  // Adds a group. An empty list adds nothing (it would rule out everything, which is never
  // meant: a query without name words asks nothing of names), nor does one holding a 0 mask.
  void require(std::vector<uint32_t> anyOf);
  bool passes(uint32_t mask) const;
};

// How many slots one call of `maskPass` reads at most: what the caller's buffer must hold.
inline constexpr size_t kMaskBatch = 4096;

// Writes to `out` the slots in [begin, end) whose masks pass, in order, and returns how many.
// `end - begin` is at most kMaskBatch.
size_t maskPass(const uint32_t* masks, size_t begin, size_t end, const MaskTest& test,
                EntryId* out);

}  // namespace vantle::app
