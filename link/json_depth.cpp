/*
 * Counts brackets in one pass, without matching their kinds, and stops at the first one too deep.
 */
#include "link/json_depth.hpp"

namespace vantle::link {

bool nestsAtMost(std::string_view text, int deepest) {
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\') {
        // Skips the escaped character, so that \" does not close the string.
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

}  // namespace vantle::link
