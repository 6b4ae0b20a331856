// How long a search may take the app to answer.
//
// The date, size and content terms are found the way the regular expression
// "(^|\s)(modified|created|dm|dc|size|!?content):" finds them without regard to case: a term counts
// at the start of the query or right after a white-space character, which may be any Unicode space,
// not only ASCII ones.
#include "commands/search_timeout.hpp"

#include <array>

namespace vantle::commands {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (lower(text[i]) != prefix[i]) return false;
  }
  return true;
}

// Whether the character just before `end` is white space: the ASCII spaces and controls of \s, or
// one of the Unicode spaces, encoded in UTF-8.
bool endsWithSpace(std::string_view text, size_t end) {
  if (end == 0) return false;
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char last = byte(end - 1);
  if (last == ' ' || (last >= 0x09 && last <= 0x0D)) return true;
  if (end >= 2 && byte(end - 2) == 0xC2 && (last == 0x85 || last == 0xA0)) return true;
  if (end >= 3) {
    unsigned char a = byte(end - 3), b = byte(end - 2);
    if (a == 0xE1 && b == 0x9A && last == 0x80) return true;  // U+1680
    if (a == 0xE2 && b == 0x80 &&
        ((last >= 0x80 && last <= 0x8A) || last == 0xA8 || last == 0xA9 || last == 0xAF)) {
      return true;  // U+2000..200A, U+2028, U+2029, U+202F
    }
    if (a == 0xE2 && b == 0x81 && last == 0x9F) return true;  // U+205F
    if (a == 0xE3 && b == 0x80 && last == 0x80) return true;  // U+3000
  }
  return false;
}

constexpr std::array<std::string_view, 7> kSlowTerms = {
    "modified:", "created:", "dm:", "dc:", "size:", "content:", "!content:"};

}  // namespace

bool queryNeedsSlowSearch(std::string_view query) {
  for (size_t at = 0; at < query.size(); ++at) {
    if (at != 0 && !endsWithSpace(query, at)) continue;
    for (std::string_view term : kSlowTerms) {
      if (startsWithIgnoringCase(query.substr(at), term)) return true;
    }
  }
  size_t open = query.find('[');
  return open != std::string_view::npos && query.find(']', open + 1) != std::string_view::npos;
}

double searchReceiveTimeout(std::string_view query, bool everything) {
  if (everything) return kEverythingSearchTimeout;
  return queryNeedsSlowSearch(query) ? kSlowSearchTimeout : kSearchTimeout;
}

}  // namespace vantle::commands
