// Reading a whole number written in decimal, as the command line and the MCP tools take one.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vantle::link {

// An optional single "+" or "-", then one or more digits 0-9, nothing else, within the signed
// 64-bit range. Nothing otherwise: no spaces, no "0x", no octal, no clamping.
std::optional<int64_t> parseDecimalInteger(std::string_view text);

}  // namespace vantle::link
