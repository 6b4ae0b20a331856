// One word of a query made ready to be looked for in many of an index's names.
//
// A search asks every name that its masks let through whether it holds the word, and most do not:
// the answer is wanted fast. A name of up to 32 bytes is read in two 16-byte blocks (an index
// keeps kNameSlack readable bytes after every name), folded to lower case, and compared with
// each letter of the word at once, which gives for every letter the positions where it occurs:
// in order (scattered letters) the word is there when each letter has a position after the
// previous one's, side by side when some start has every letter at its place. Longer names,
// anchored words and processors without SSE2 take `nameHolds`, which gives the same answers.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "app/index/name_index.hpp"
#include "app/query/matcher.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vantle::app {

class WordFinder {
 public:
  // `word` must outlive the finder.
  WordFinder(const QueryWord& word, bool fuzzy);

  // The same answer as nameHolds(name, word, fuzzy). `name` is one of an index's names, or
  // another text followed by at least kNameSlack readable bytes.
  bool heldBy(std::string_view name) const;

 private:
  const QueryWord* word_;
  bool fuzzy_;
  // Whether the letters may come apart (scattered) or must be side by side.
  bool inOrder_;
  // Whether the blocks can answer: a word of 1 to 32 letters that is not anchored.
  bool blocks_ = false;
#if defined(__SSE2__)
  // Each letter of the word in all sixteen bytes.
  struct Letter {
    __m128i bytes;
  };
  std::vector<Letter> letters_;
  // The answer for a name of at most 32 bytes, read in two blocks.
  bool heldInBlocks(std::string_view name) const;
#endif
};

}  // namespace vantle::app
