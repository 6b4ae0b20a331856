// The values of size: read into a range of bytes.
#include "app/query/size_terms.hpp"

#include "app/query/matcher.hpp"
#include "app/query/value_forms.hpp"

#include <charconv>
#include <cmath>

namespace vantle::app {
namespace {

// A size as read: the number already multiplied out to bytes, and the bytes in one of its unit.
// The unit is kept because a size written alone reaches one unit further: 1.5mb gives 1500000 and
// 1000000.
struct Size {
  double bytes = 0;
  double unit = 1;
};

std::optional<Size> readSize(std::string_view text) {
  size_t end = 0;
  while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || text[end] == '.')) ++end;
  std::string_view digits = text.substr(0, end);
  // from_chars would take ".5" and "5." as numbers, so both are refused here first.
  if (digits.empty() || digits.front() == '.' || digits.back() == '.') return std::nullopt;
  double count = 0;
  auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
  // A number must use up its digits and dots: for "1.2.3" reading stops at the second dot and the
  // text is refused.
  if (error != std::errc() || stop != digits.data() + digits.size()) return std::nullopt;
  std::string unit = folded(text.substr(end));
  double scale = 0;
  if (unit.empty() || unit == "b" || unit == "bytes") {
    scale = 1;
  } else if (unit == "kb" || unit == "k") {
    scale = 1e3;
  } else if (unit == "mb" || unit == "m") {
    scale = 1e6;
  } else if (unit == "gb" || unit == "g") {
    scale = 1e9;
  } else if (unit == "tb" || unit == "t") {
    scale = 1e12;
  } else {
    return std::nullopt;
  }
  // Beyond this a size no longer fits the count of bytes the index keeps.
  if (count * scale > 1.8e19) return std::nullopt;
  return Size{count * scale, scale};
}

// Rounds up to a whole byte, as a file of at least 1.5 bytes has at least 2. The limit in readSize
// keeps the value below 2^64 even with a unit added, so the cast fits.
uint64_t bytes(double value) { return static_cast<uint64_t>(std::ceil(value)); }

}  // namespace

std::variant<SizeSpan, std::string> readSizeValue(std::string_view value) {
  auto unknown = [](std::string_view part) {
    std::string said = "\"";
    said.append(part);
    return said +
           "\" is not a size: use a number with b, kb, mb, gb or tb (size:1mb, size:>500kb, "
           "size:<=2gb, size:10mb..50mb)";
  };
  if (value.empty()) return std::string("no size given after it");
  ValueForm form = valueForm(value);
  if (form.range) {
    std::string_view first = form.first;
    std::string_view last = form.last;
    if (first.empty() && last.empty()) return unknown(value);
    SizeSpan span;
    if (!first.empty()) {
      auto least = readSize(first);
      if (!least) return unknown(first);
      span.least = bytes(least->bytes);
    }
    if (!last.empty()) {
      auto most = readSize(last);
      if (!most) return unknown(last);
      // The upper end is included, so it rounds down: ..1.5b keeps sizes up to 1.
      span.most = static_cast<uint64_t>(std::floor(most->bytes));
    }
    return span;
  }
  std::string_view rest = form.first;
  std::string_view comparison = form.comparison;
  auto size = readSize(rest);
  // With nothing after the sign, as in ">", the message quotes the whole value instead of an empty
  // text.
  if (!size) return unknown(rest.empty() ? value : rest);
  double at = size->bytes;
  // The span includes its last byte, hence the 1 taken off: 1.5mb runs from 1500000 to 2499999.
  if (comparison.empty()) return SizeSpan{bytes(at), bytes(at + size->unit) - 1};
  if (comparison == ">") return SizeSpan{static_cast<uint64_t>(std::floor(at)) + 1, std::nullopt};
  if (comparison == ">=") return SizeSpan{bytes(at), std::nullopt};
  if (comparison == "<") {
    // Nothing is smaller than no bytes at all.
    if (at <= 0) return SizeSpan{1, 0};
    // The largest whole number below the size: 1 for both <2b and <1.5b. The size is above 0 here,
    // so the rounded value is at least 1 and the subtraction cannot wrap.
    return SizeSpan{std::nullopt, bytes(at) - 1};
  }
  return SizeSpan{std::nullopt, static_cast<uint64_t>(std::floor(at))};
}

}  // namespace vantle::app
