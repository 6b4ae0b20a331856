// Case without regard to language: only the ASCII letters have a lower case here. Names of
// computers, settings, programs and providers are compared so, whatever the user's locale.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace vantle::link {

inline char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `text` with its ASCII letters lowered.
inline std::string asciiLowered(std::string text) {
  for (char& c : text) c = asciiLower(c);
  return text;
}

inline bool sameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return asciiLower(x) == asciiLower(y);
         });
}

}  // namespace vantle::link
