// UTF-8 as the readers hand it out: what a document holds may be any bytes, and what leaves the
// readers is always valid UTF-8 (bad bytes become U+FFFD), cut only between characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vantle::app::content {

// The length of the longest prefix of `bytes` that is valid UTF-8 (no overlong forms, surrogates
// or code points past U+10FFFF).
size_t validUtf8Prefix(std::string_view bytes);

inline bool isValidUtf8(std::string_view bytes) { return validUtf8Prefix(bytes) == bytes.size(); }

// Appends `bytes` to `out` with each byte that starts no valid sequence replaced by U+FFFD.
void appendValidUtf8(std::string& out, std::string_view bytes);

// `text` itself when it is valid UTF-8 (no copy), else its repaired copy.
std::string validUtf8(std::string&& text);

// The largest length not above `limit` at which `text` (assumed UTF-8) can be cut without
// splitting a character.
size_t utf8CutPoint(std::string_view text, size_t limit);

// Appends code point `c` (U+FFFD where it is no character: a surrogate or past U+10FFFF).
void appendCodePoint(std::string& out, char32_t c);

}  // namespace vantle::app::content
