// Reading a number written in plain decimal, as the command line takes seconds and colours.
#pragma once

#include <optional>
#include <string_view>

namespace vantle::link {

// An optional single "+" or "-", then digits with at most one "." among or before them (at least
// one digit in all): "5", "-0.25", ".5", "3.". Nothing otherwise: no spaces, no exponent, no hex,
// no "inf" or "nan", and no number too large to be finite.
std::optional<double> parseDecimalNumber(std::string_view text);

}  // namespace vantle::link
