// The UTF-8 check follows the table of well-formed sequences: the second byte's range depends on
// the first (E0 needs A0..BF, ED 80..9F, F0 90..BF, F4 80..8F), which rules out overlong forms,
// surrogates and code points past U+10FFFF without decoding.
#include "app/content/readers/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace vantle::app::content {
namespace {

// The length of the valid sequence at `bytes[i]`, or 0 when none starts there.
size_t sequenceAt(std::string_view bytes, size_t i) {
  const auto lead = static_cast<unsigned char>(bytes[i]);
  if (lead < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (i + length > bytes.size()) return 0;
  const auto second = static_cast<unsigned char>(bytes[i + 1]);
  if (second < low || second > high) return 0;
  for (size_t k = 2; k < length; ++k) {
    if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return 0;
  }
  return length;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

size_t validUtf8Prefix(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    // ASCII eight bytes at a time: most text is mostly ASCII.
    while (i + 8 <= bytes.size()) {
      uint64_t word;
      std::memcpy(&word, bytes.data() + i, 8);
      if (word & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= bytes.size()) break;
    const size_t length = sequenceAt(bytes, i);
    if (length == 0) return i;
    i += length;
  }
  return bytes.size();
}

void appendValidUtf8(std::string& out, std::string_view bytes) {
  while (!bytes.empty()) {
    const size_t valid = validUtf8Prefix(bytes);
    out.append(bytes.data(), valid);
    if (valid == bytes.size()) break;
    out.append(kReplacement);
    bytes.remove_prefix(valid + 1);
  }
}

std::string validUtf8(std::string&& text) {
  const size_t valid = validUtf8Prefix(text);
  if (valid == text.size()) return std::move(text);
  std::string repaired;
  repaired.reserve(text.size() + 16);
  repaired.append(text, 0, valid);
  appendValidUtf8(repaired, std::string_view(text).substr(valid));
  return repaired;
}

size_t utf8CutPoint(std::string_view text, size_t limit) {
  if (limit >= text.size()) return text.size();
  size_t cut = limit;
  // Back over continuation bytes to the start of the character that the limit splits.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

void appendCodePoint(std::string& out, char32_t c) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
    out.append(kReplacement);
  } else if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace vantle::app::content
