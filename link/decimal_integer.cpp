// Reading a whole number written in decimal, as the command line and the MCP tools take one.
#include "link/decimal_integer.hpp"

#include <charconv>
#include <string>

namespace vantle::link {

std::optional<int64_t> parseDecimalInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Read with the sign in place, so that the most negative number is in range.
  std::string digits(negative ? "-" : "");
  digits.append(text);
  int64_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace vantle::link
