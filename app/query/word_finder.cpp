// One query word looked for in many names.
#include "app/query/word_finder.hpp"

namespace vantle::app {
namespace {

// The longest name the blocks read: two of 16 bytes, within kNameSlack.
constexpr size_t kBlockName = 32;
static_assert(kBlockName <= kNameSlack);

#if defined(__SSE2__)
// ASCII upper case to lower case, sixteen bytes at once. SSE2 compares bytes as signed numbers
// only, so "A".."Z" are first moved to the bottom of that range, where one comparison finds them.
__m128i foldedBlock(const char* bytes) {
  __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  __m128i moved = _mm_add_epi8(block, _mm_set1_epi8(static_cast<char>(0x80 - 'A')));
  __m128i upper = _mm_cmplt_epi8(moved, _mm_set1_epi8(static_cast<char>(-128 + 26)));
  return _mm_or_si128(block, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
}
#endif

}  // namespace

WordFinder::WordFinder(const QueryWord& word, bool fuzzy)
    : word_(&word), fuzzy_(fuzzy), inOrder_(fuzzy && !word.literal) {
#if defined(__SSE2__)
  blocks_ =
      !word.atStart && !word.atEnd && !word.folded.empty() && word.folded.size() <= kBlockName;
  for (char c : word.folded) letters_.push_back(Letter{_mm_set1_epi8(c)});
#endif
}

namespace {

// Whether the word is in a name, from where each of its letters is in the name: bit i of
// positions[k] stands for letter k at byte i. No early way out in either loop: whether a name
// holds the word is as good as random to the processor, and a guess gone wrong costs more than
// the letters left.
bool heldAtPositions(const uint32_t* positions, size_t letters, bool inOrder) {
  if (inOrder) {
    // Each letter at its first position after the previous letter's, as matchWord takes them:
    // `allowed` is every position after the last letter's, none once a letter is missing (no
    // lowest bit: all bits of 0 - 1 are set).
    uint64_t allowed = ~uint64_t{0};
    uint64_t lowest = 0;
    for (size_t k = 0; k < letters; ++k) {
      uint64_t at = positions[k] & allowed;
      lowest = at & (~at + 1);
      allowed = ~((lowest << 1) - 1);
    }
    return lowest != 0;
  }
  // Starts whose following bytes hold the word's letters one after another.
  uint32_t starts = ~0u;
  for (size_t k = 0; k < letters; ++k) starts &= positions[k] >> k;
  return starts != 0;
}

}  // namespace

#if defined(__SSE2__)
bool WordFinder::heldInBlocks(std::string_view name) const {
  // Both blocks whatever the name's length: reading the second costs less than guessing wrong
  // about a name's length, which is as often below 16 bytes as above. Every letter's positions
  // first, then the answer from them: the first loop's steps do not wait on one another.
  __m128i low = foldedBlock(name.data());
  __m128i high = foldedBlock(name.data() + 16);
  // Bit i stands for byte i of the name; the bytes after it are not the name's.
  uint32_t inside = name.size() == 32 ? ~0u : (1u << name.size()) - 1;
  uint32_t positions[kBlockName];
  for (size_t k = 0; k < letters_.size(); ++k) {
    __m128i letter = letters_[k].bytes;
    auto first = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, letter)));
    auto second = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, letter)));
    positions[k] = (first | second << 16) & inside;
  }
  return heldAtPositions(positions, letters_.size(), inOrder_);
}
#endif

bool WordFinder::heldBy(std::string_view name) const {
#if defined(__SSE2__)
  if (blocks_ && name.size() <= kBlockName) {
    return heldInBlocks(name);
  }
#endif
  return nameHolds(name, *word_, fuzzy_);
}

}  // namespace vantle::app
