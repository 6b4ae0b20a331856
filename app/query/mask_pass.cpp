// The mask pass over an index's slots.
#include "app/query/mask_pass.hpp"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vantle::app {
namespace {

bool covers(uint32_t mask, uint32_t need) { return (mask & need) == need; }

#if defined(__SSE2__)
// Four slots' verdicts: all ones in a lane whose mask covers `need`.
__m128i coverLanes(__m128i masks, uint32_t need) {
  __m128i wanted = _mm_set1_epi32(static_cast<int>(need));
  return _mm_cmpeq_epi32(_mm_and_si128(masks, wanted), wanted);
}
#endif

// The verdicts of a test: one slot's mask at a time, and (with SSE2) four at once as lanes of all
// ones or all zeros. Free slots are left out before either is asked.
struct AnyLive {
  bool operator()(uint32_t) const { return true; }
#if defined(__SSE2__)
  __m128i operator()(__m128i) const { return _mm_set1_epi32(-1); }
#endif
};

struct OneMask {
  uint32_t need;
  bool operator()(uint32_t mask) const { return covers(mask, need); }
#if defined(__SSE2__)
  __m128i operator()(__m128i masks) const { return coverLanes(masks, need); }
#endif
};

struct Groups {
  const MaskTest& test;
  bool operator()(uint32_t mask) const { return test.passes(mask); }
#if defined(__SSE2__)
  __m128i operator()(__m128i masks) const {
    __m128i all = _mm_set1_epi32(-1);
    for (const std::vector<uint32_t>& group : test.groups) {
      __m128i any = _mm_setzero_si128();
      for (uint32_t need : group) any = _mm_or_si128(any, coverLanes(masks, need));
      all = _mm_and_si128(all, any);
    }
    return all;
  }
#endif
};

template <typename Verdict>
size_t passing(const uint32_t* masks, size_t begin, size_t end, EntryId* out, Verdict verdict) {
  size_t count = 0;
  size_t slot = begin;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  auto lanes = [&](size_t at) {
    __m128i read = _mm_loadu_si128(reinterpret_cast<const __m128i*>(masks + at));
    return _mm_andnot_si128(_mm_cmpeq_epi32(read, zero), verdict(read));
  };
  for (; slot + 16 <= end; slot += 16) {
    // Sixteen verdicts packed into the sixteen bits of one integer.
    __m128i low = _mm_packs_epi32(lanes(slot), lanes(slot + 4));
    __m128i high = _mm_packs_epi32(lanes(slot + 8), lanes(slot + 12));
    auto bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
    while (bits != 0) {
      out[count++] = static_cast<EntryId>(slot + static_cast<size_t>(__builtin_ctz(bits)));
      bits &= bits - 1;
    }
  }
#endif
  for (; slot < end; ++slot) {
    if (masks[slot] != 0 && verdict(masks[slot])) out[count++] = static_cast<EntryId>(slot);
  }
  return count;
}

}  // namespace

void MaskTest::require(std::vector<uint32_t> anyOf) {
  // A group with a mask that every name covers asks nothing.
  if (anyOf.empty() || std::find(anyOf.begin(), anyOf.end(), 0u) != anyOf.end()) return;
  groups.push_back(std::move(anyOf));
}

bool MaskTest::passes(uint32_t mask) const {
  return std::all_of(groups.begin(), groups.end(), [&](const std::vector<uint32_t>& group) {
    return std::any_of(group.begin(), group.end(),
                       [&](uint32_t need) { return covers(mask, need); });
  });
}

size_t maskPass(const uint32_t* masks, size_t begin, size_t end, const MaskTest& test,
                EntryId* out) {
  if (test.groups.empty()) return passing(masks, begin, end, out, AnyLive{});
  if (test.groups.size() == 1 && test.groups[0].size() == 1) {
    return passing(masks, begin, end, out, OneMask{test.groups[0][0]});
  }
  return passing(masks, begin, end, out, Groups{test});
}

}  // namespace vantle::app
