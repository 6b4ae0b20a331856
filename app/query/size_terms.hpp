// The values of size: read into a range of bytes.
//
// A size is a number, decimals allowed, with an optional unit: b, kb, mb, gb or tb (counted in
// thousands, as file managers show sizes). Alone it keeps sizes from it up to the next whole
// unit (size:1mb is 1 MB up to 2 MB, size:500 is 500 bytes); >, >=, < and <= compare with it;
// a..b keeps sizes from a to b, both included, either end left open.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vantle::app {

// Bytes from `least` to `most`, both included; a missing end is open.
struct SizeSpan {
  std::optional<uint64_t> least;
  std::optional<uint64_t> most;
  bool holds(uint64_t bytes) const {
    return (!least || bytes >= *least) && (!most || bytes <= *most);
  }
  bool operator==(const SizeSpan&) const = default;
};

std::variant<SizeSpan, std::string> readSizeValue(std::string_view value);

}  // namespace vantle::app
