// Reading a number written in plain decimal.
#include "link/decimal_number.hpp"

#include <charconv>
#include <cmath>
#include <string>

namespace vantle::link {

std::optional<double> parseDecimalNumber(std::string_view text) {
  std::string_view magnitude = text;
  if (!magnitude.empty() && (magnitude.front() == '+' || magnitude.front() == '-')) {
    magnitude.remove_prefix(1);
  }
  bool digit = false;
  bool point = false;
  for (char c : magnitude) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return std::nullopt;
    }
  }
  if (!digit) return std::nullopt;
  // from_chars takes neither a "+" nor a number that starts with "."; both are given it plainly.
  std::string plain(text.substr(0, text.size() - magnitude.size()) == "-" ? "-" : "");
  if (magnitude.front() == '.') plain += '0';
  plain.append(magnitude);
  double value = 0;
  auto [end, error] =
      std::from_chars(plain.data(), plain.data() + plain.size(), value, std::chars_format::fixed);
  if (error != std::errc() || end != plain.data() + plain.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace vantle::link
