// The mask pass over an index's slots.
#include "app/query/mask_pass.hpp"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vantle::app {
namespace {

bool covers(uint32_t mask, uint32_t need) { return (mask & need) == need; }

bool coversNeed(uint32_t mask, uint32_t fineMask, const MaskNeed& need) {
  return covers(mask, need.mask) && covers(fineMask, need.fineMask);
}

#if defined(__SSE2__)
// Four slots' verdicts: all ones in a lane whose mask covers `need`.
__m128i coverLanes(__m128i masks, uint32_t need) {
  __m128i wanted = _mm_set1_epi32(static_cast<int>(need));
  return _mm_cmpeq_epi32(_mm_and_si128(masks, wanted), wanted);
}

__m128i needLanes(__m128i masks, __m128i fineMasks, const MaskNeed& need) {
  return _mm_and_si128(coverLanes(masks, need.mask), coverLanes(fineMasks, need.fineMask));
}
#endif

// The verdicts of a test: one slot's masks at a time, and (with SSE2) four at once as lanes of
// all ones or all zeros, first on the masks alone (`coarse`: some need's mask is covered) and
// then on both (`both`), so that the fine masks are read only where the masks let some slot
// through. Free slots are left out before any is asked.
struct AnyLive {
  bool fine = false;
  bool operator()(uint32_t, uint32_t) const { return true; }
#if defined(__SSE2__)
  __m128i coarse(__m128i) const { return _mm_set1_epi32(-1); }
  __m128i both(__m128i, __m128i) const { return _mm_set1_epi32(-1); }
#endif
};

struct OneNeed {
  MaskNeed need;
  bool fine = need.fineMask != 0;
  bool operator()(uint32_t mask, uint32_t fineMask) const {
    return coversNeed(mask, fineMask, need);
  }
#if defined(__SSE2__)
  __m128i coarse(__m128i masks) const { return coverLanes(masks, need.mask); }
  __m128i both(__m128i masks, __m128i fineMasks) const { return needLanes(masks, fineMasks, need); }
#endif
};

// One group of a few needs, as a query of several words asks: the needs' masks spread over the
// lanes once, outside the loop, and as many of them asked as there are (kCount, 2 to kMost), so
// that two words cost two needs' work, not four.
template <size_t kCount>
struct AnyNeed {
  const std::vector<MaskNeed>& needs;
  bool fine = true;
#if defined(__SSE2__)
  __m128i masks[kCount];
  __m128i fineMasks[kCount];
#endif
  explicit AnyNeed(const std::vector<MaskNeed>& group) : needs(group) {
#if defined(__SSE2__)
    for (size_t i = 0; i < kCount; ++i) {
      masks[i] = _mm_set1_epi32(static_cast<int>(group[i].mask));
      fineMasks[i] = _mm_set1_epi32(static_cast<int>(group[i].fineMask));
    }
#endif
  }
  bool operator()(uint32_t mask, uint32_t fineMask) const {
    return std::any_of(needs.begin(), needs.end(),
                       [&](const MaskNeed& need) { return coversNeed(mask, fineMask, need); });
  }
#if defined(__SSE2__)
  static __m128i covered(__m128i lanes, __m128i wanted) {
    return _mm_cmpeq_epi32(_mm_and_si128(lanes, wanted), wanted);
  }
  __m128i coarse(__m128i lanes) const {
    __m128i any = _mm_setzero_si128();
    for (size_t i = 0; i < kCount; ++i) any = _mm_or_si128(any, covered(lanes, masks[i]));
    return any;
  }
  __m128i both(__m128i lanes, __m128i fineLanes) const {
    __m128i any = _mm_setzero_si128();
    for (size_t i = 0; i < kCount; ++i) {
      any = _mm_or_si128(any,
                         _mm_and_si128(covered(lanes, masks[i]), covered(fineLanes, fineMasks[i])));
    }
    return any;
  }
#endif
};

// The most needs of one group that AnyNeed takes; a query of more words is tested by Groups.
constexpr size_t kMostNeeds = 4;

struct Groups {
  const MaskTest& test;
  bool fine = true;
  bool operator()(uint32_t mask, uint32_t fineMask) const { return test.passes(mask, fineMask); }
#if defined(__SSE2__)
  __m128i coarse(__m128i masks) const {
    __m128i all = _mm_set1_epi32(-1);
    for (const std::vector<MaskNeed>& group : test.groups) {
      __m128i any = _mm_setzero_si128();
      for (const MaskNeed& need : group) any = _mm_or_si128(any, coverLanes(masks, need.mask));
      all = _mm_and_si128(all, any);
    }
    return all;
  }
  __m128i both(__m128i masks, __m128i fineMasks) const {
    __m128i all = _mm_set1_epi32(-1);
    for (const std::vector<MaskNeed>& group : test.groups) {
      __m128i any = _mm_setzero_si128();
      for (const MaskNeed& need : group) any = _mm_or_si128(any, needLanes(masks, fineMasks, need));
      all = _mm_and_si128(all, any);
    }
    return all;
  }
#endif
};

template <typename Verdict>
size_t passing(const uint32_t* masks, const uint32_t* fineMasks, const uint32_t* runMasks,
               size_t begin, size_t end, EntryId* out, Verdict verdict) {
  size_t count = 0;
  size_t slot = begin;
#if defined(__SSE2__)
  constexpr size_t kRun = NameIndex::kMaskRun;
  static_assert(kRun == 16, "a run's verdicts are packed into sixteen bits");
  const __m128i zero = _mm_setzero_si128();
  auto load = [](const uint32_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  };
  // Sixteen verdicts packed into the sixteen bits of one integer.
  auto packed = [](__m128i a, __m128i b, __m128i c, __m128i d) {
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_packs_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d))));
  };
  // The run of sixteen slots from `at`, those of the lanes in `kept` alone.
  auto run = [&](size_t at, unsigned kept) {
    __m128i read[4];
    __m128i lanes[4];
    for (int k = 0; k < 4; ++k) {
      read[k] = load(masks + at + 4 * k);
      lanes[k] = _mm_andnot_si128(_mm_cmpeq_epi32(read[k], zero), verdict.coarse(read[k]));
    }
    unsigned bits = packed(lanes[0], lanes[1], lanes[2], lanes[3]) & kept;
    if (bits != 0 && verdict.fine) {
      for (int k = 0; k < 4; ++k) {
        lanes[k] = _mm_and_si128(lanes[k], verdict.both(read[k], load(fineMasks + at + 4 * k)));
      }
      bits &= packed(lanes[0], lanes[1], lanes[2], lanes[3]);
    }
    // The first two slots let through without a branch: a run lets through none, one or two
    // slots most often, in no order the processor could guess. Both are written in any case (a
    // bit above the sixteen stands for none), within `out`: the count so far is at most the slots
    // read before this run, sixteen fewer than a batch.
    auto slotOf = [at](unsigned lanes) {
      return static_cast<EntryId>(at + static_cast<size_t>(__builtin_ctz(lanes | 0x10000)));
    };
    unsigned rest = bits & (bits - 1);
    out[count] = slotOf(bits);
    out[count + 1] = slotOf(rest);
    count += static_cast<size_t>(bits != 0) + static_cast<size_t>(rest != 0);
    for (rest &= rest - 1; rest != 0; rest &= rest - 1) out[count++] = slotOf(rest);
  };
  // The runs go by the index's runs of slots, so that each has its joined masks; a range that
  // starts inside a run leaves out that run's slots before it.
  size_t first = begin / kRun * kRun;
  if (first < begin && first + kRun <= end) {
    run(first, 0xFFFFu << (begin - first) & 0xFFFFu);
    slot = first + kRun;
  }
  // Four runs at a time are asked first by their joined masks, which mostly rules out all four
  // for a word with a rare letter: one read for 64 slots.
  if (slot % kRun == 0) {
    for (; slot + 4 * kRun <= end; slot += 4 * kRun) {
      __m128i joined = load(runMasks + slot / kRun);
      __m128i lanes = _mm_andnot_si128(_mm_cmpeq_epi32(joined, zero), verdict.coarse(joined));
      for (auto runs = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(lanes))); runs != 0;
           runs &= runs - 1) {
        run(slot + kRun * static_cast<size_t>(__builtin_ctz(runs)), 0xFFFFu);
      }
    }
    for (; slot + kRun <= end; slot += kRun) run(slot, 0xFFFFu);
  }
#endif
  for (; slot < end; ++slot) {
    if (masks[slot] != 0 && verdict(masks[slot], fineMasks[slot])) {
      out[count++] = static_cast<EntryId>(slot);
    }
  }
  return count;
}

template <typename Verdict>
size_t runsPassing(const uint32_t* runMasks, size_t runCount, size_t enough, Verdict verdict) {
  size_t count = 0;
  size_t run = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  // Sixteen runs between two looks at the count: the count is asked for, not a branch per run.
  for (; run + 16 <= runCount && count < enough; run += 16) {
    for (size_t k = 0; k < 16; k += 4) {
      __m128i joined = _mm_loadu_si128(reinterpret_cast<const __m128i*>(runMasks + run + k));
      __m128i lanes = _mm_andnot_si128(_mm_cmpeq_epi32(joined, zero), verdict.coarse(joined));
      // Four bits counted by a table: without a popcnt instruction in the baseline, the
      // compiler's popcount is a call that took longer than the rest of the count.
      static constexpr uint8_t kBits[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
      count += kBits[_mm_movemask_ps(_mm_castsi128_ps(lanes))];
    }
  }
#endif
  for (; run < runCount && count < enough; ++run) {
    count += runMasks[run] != 0 && verdict(runMasks[run], ~0u);
  }
  return std::min(count, enough);
}

// Calls `use` with the verdict that suits the test.
template <typename Use>
auto withVerdict(const MaskTest& test, Use use) {
  if (test.groups.empty()) return use(AnyLive{});
  if (test.groups.size() == 1 && test.groups[0].size() == 1) {
    return use(OneNeed{test.groups[0][0]});
  }
  if (test.groups.size() == 1 && test.groups[0].size() <= kMostNeeds) {
    static_assert(kMostNeeds == 4, "every count of needs up to kMostNeeds has its AnyNeed");
    switch (test.groups[0].size()) {
      case 2:
        return use(AnyNeed<2>(test.groups[0]));
      case 3:
        return use(AnyNeed<3>(test.groups[0]));
      default:
        return use(AnyNeed<4>(test.groups[0]));
    }
  }
  return use(Groups{test});
}

}  // namespace

MaskNeed maskNeed(std::string_view foldedText) {
  return MaskNeed{characterMask(foldedText), fineCharacterMask(foldedText)};
}

void MaskTest::require(std::vector<MaskNeed> anyOf) {
  if (anyOf.empty() || std::any_of(anyOf.begin(), anyOf.end(), [](const MaskNeed& need) {
        return need.mask == 0 && need.fineMask == 0;
      })) {
    return;
  }
  groups.push_back(std::move(anyOf));
}

bool MaskTest::passes(uint32_t mask, uint32_t fineMask) const {
  return std::all_of(groups.begin(), groups.end(), [&](const std::vector<MaskNeed>& group) {
    return std::any_of(group.begin(), group.end(),
                       [&](const MaskNeed& need) { return coversNeed(mask, fineMask, need); });
  });
}

size_t maskPass(const MaskArrays& arrays, size_t begin, size_t end, const MaskTest& test,
                EntryId* out) {
  return withVerdict(test, [&](auto verdict) {
    return passing(arrays.masks, arrays.fineMasks, arrays.runMasks, begin, end, out, verdict);
  });
}

size_t runsLetThrough(const uint32_t* runMasks, size_t runCount, const MaskTest& test,
                      size_t enough) {
  return withVerdict(
      test, [&](auto verdict) { return runsPassing(runMasks, runCount, enough, verdict); });
}

}  // namespace vantle::app
