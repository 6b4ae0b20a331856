// The words of a text as the content index holds them, and the words of a term as a search
// looks for them.
//
// A word is a run of letters and digits (any script), folded to lower case; everything else
// parts words. Inside a word, a step from a lower-case letter to an upper-case one, from one
// upper-case letter to another, and between letters and digits starts a part of its own, and
// the word is also held from each such step to its end, at the word's own position: LSUIElement
// is held as lsuielement, suielement, uielement, ielement and element, so that uielement (which
// matches the start of a word) finds it, and mp3player as mp3player, 3player and player. Words
// longer than kLongestWord bytes (encoded data, hashes) are left out.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle::app::content {

constexpr size_t kLongestWord = 64;
// A word is held from at most this many of its steps.
constexpr size_t kMostWordTails = 8;

// Calls `take` for each word of `text` (UTF-8; bad bytes part words), in order: `position`
// counts whole words from `firstPosition`; `whole` is false for a word held from a step. Returns
// the position after the last word.
uint32_t forEachWord(std::string_view text, uint32_t firstPosition,
                     const std::function<void(std::string_view word, uint32_t position,
                                              bool whole)>& take);

// The whole words of `text`, folded, without the parts held from steps.
std::vector<std::string> wholeWords(std::string_view text);

// `text` folded to lower case (UTF-8 kept; bad bytes kept as they are).
std::string foldedText(std::string_view text);

// How many characters (code points) a UTF-8 word has.
size_t characterCount(std::string_view word);

}  // namespace vantle::app::content
