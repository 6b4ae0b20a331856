// Telling well-formed UTF-8 from other bytes, and making text of any bytes.
#pragma once

#include <string>
#include <string_view>

namespace vantle::platform {

// The length of the well-formed UTF-8 sequence that starts at `at`, or 0 when the bytes there are
// not one: a stray continuation byte, an overlong form, a surrogate, a point above U+10FFFF, or a
// sequence cut short.
size_t utf8SequenceLength(std::string_view bytes, size_t at);

bool isValidUtf8(std::string_view bytes);

// `bytes` as UTF-8 text, each byte that does not begin a well-formed sequence replaced by U+FFFD.
std::string validUtf8(std::string_view bytes);

}  // namespace vantle::platform
