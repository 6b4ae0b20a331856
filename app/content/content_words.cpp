#include "app/content/content_words.hpp"

#include <locale.h>
#include <wctype.h>

namespace vantle::app::content {
namespace {

// The character classes and case of every script come from the C library's UTF-8 locale, asked
// for by handle so that the process's own locale does not matter.
locale_t utf8Locale() {
  static locale_t locale = [] {
    locale_t made = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return made;
  }();
  return locale;
}

// One character decoded at `at`: its code point and length; a bad byte is U+FFFD of length 1.
struct Character {
  char32_t code;
  size_t length;
};

Character decodeAt(std::string_view text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {lead, 1};
  size_t length = (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
  if (length == 0 || at + length > text.size()) return {0xFFFD, 1};
  char32_t code = lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if ((next >> 6) != 2) return {0xFFFD, 1};
    code = (code << 6) | (next & 0x3F);
  }
  // Overlong forms, surrogates and values past Unicode are bad bytes too.
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
    return {0xFFFD, 1};
  }
  return {code, length};
}

void appendUtf8(char32_t code, std::string& out) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

enum class Kind : uint8_t { other, lower, upper, digit };

Kind kindOf(char32_t code) {
  if (code < 0x80) {
    if (code >= 'a' && code <= 'z') return Kind::lower;
    if (code >= 'A' && code <= 'Z') return Kind::upper;
    if (code >= '0' && code <= '9') return Kind::digit;
    return Kind::other;
  }
  locale_t locale = utf8Locale();
  if (locale == static_cast<locale_t>(0) || code == 0xFFFD) return Kind::other;
  const auto wide = static_cast<wint_t>(code);
  if (::iswdigit_l(wide, locale)) return Kind::digit;
  if (::iswupper_l(wide, locale)) return Kind::upper;
  // Letters of scripts without case count as lower case: no step inside them.
  if (::iswalnum_l(wide, locale)) return Kind::lower;
  return Kind::other;
}

char32_t lowered(char32_t code) {
  if (code < 0x80) return code >= 'A' && code <= 'Z' ? code + 32 : code;
  locale_t locale = utf8Locale();
  if (locale == static_cast<locale_t>(0)) return code;
  return static_cast<char32_t>(::towlower_l(static_cast<wint_t>(code), locale));
}

bool isStep(Kind before, Kind now) {
  if (now == Kind::upper) return before == Kind::lower || before == Kind::upper;
  if (now == Kind::digit) return before == Kind::lower || before == Kind::upper;
  if (before == Kind::digit) return now == Kind::lower;
  return false;
}

}  // namespace

uint32_t forEachWord(std::string_view text, uint32_t firstPosition,
                     const std::function<void(std::string_view, uint32_t, bool)>& take) {
  uint32_t position = firstPosition;
  std::string word;
  // Where in `word` each step starts (byte offsets of the folded word), and whether it is one
  // between two upper-case letters: those count only in a word that has lower-case letters too,
  // so that NASA or README stay whole.
  struct Step {
    size_t at;
    bool betweenCapitals;
  };
  std::vector<Step> steps;
  bool hasLower = false;
  Kind before = Kind::other;
  auto finish = [&] {
    if (!word.empty() && word.size() <= kLongestWord) {
      take(word, position, true);
      size_t tails = 0;
      for (const Step& step : steps) {
        if (step.betweenCapitals && !hasLower) continue;
        if (++tails > kMostWordTails) break;
        take(std::string_view(word).substr(step.at), position, false);
      }
      ++position;
    }
    word.clear();
    steps.clear();
    hasLower = false;
    before = Kind::other;
  };
  for (size_t at = 0; at < text.size();) {
    Character character = decodeAt(text, at);
    at += character.length;
    Kind kind = kindOf(character.code);
    if (kind == Kind::other) {
      finish();
      continue;
    }
    if (!word.empty() && isStep(before, kind)) {
      steps.push_back({word.size(), before == Kind::upper && kind == Kind::upper});
    }
    hasLower = hasLower || kind == Kind::lower;
    appendUtf8(lowered(character.code), word);
    before = kind;
    // A run far past the longest word is dropped as it goes, not kept whole.
    if (word.size() > kLongestWord + 4) {
      word.resize(kLongestWord + 1);
      steps.clear();
    }
  }
  finish();
  return position;
}

std::vector<std::string> wholeWords(std::string_view text) {
  std::vector<std::string> words;
  forEachWord(text, 0, [&](std::string_view word, uint32_t, bool whole) {
    if (whole) words.emplace_back(word);
  });
  return words;
}

std::string foldedText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    Character character = decodeAt(text, at);
    if (character.code == 0xFFFD && character.length == 1 &&
        static_cast<unsigned char>(text[at]) >= 0x80) {
      out.push_back(text[at]);
    } else {
      appendUtf8(lowered(character.code), out);
    }
    at += character.length;
  }
  return out;
}

size_t characterCount(std::string_view word) {
  size_t count = 0;
  for (size_t at = 0; at < word.size(); at += decodeAt(word, at).length) ++count;
  return count;
}

}  // namespace vantle::app::content
