// Decoding of the query strings and HTML forms that arrive from outside (application/
// x-www-form-urlencoded): "+" stands for a space and %XX for a byte.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantle::platform {

// The text decoded, or nothing for a broken escape (a "%" not followed by two hex digits), which
// is never guessed at.
std::optional<std::string> percentDecoded(std::string_view text);

}  // namespace vantle::platform
