// The values of dm: and dc: (modified: and created:) read into a span of time.
//
// A value names a period or a moment. Periods are calendar ones in local time: today,
// yesterday, this or last week (weeks start on Monday), month or year, the latest month or
// weekday of a name (march, mon: this one when it is now), and a year, month or day written out
// (2025, 2025-03, 2025-03-14), each from local midnight. A moment is a distance back from now:
// 10mins, 6h, 7d, 2weeks, 3m (months) or 1y. Alone a period keeps what falls in it and a moment
// what came after it; >, >=, < and <= keep what comes after or before (">2024" is from 2025 on,
// "<7d" older than a week), and a..b what lies from the start of a to the end of b, either end
// left open (..2024 is before 2024).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vantle::app {

// Seconds since 1970: from `from` (inclusive) to `before` (exclusive); a missing end is open.
struct TimeSpan {
  std::optional<int64_t> from;
  std::optional<int64_t> before;
  bool holds(int64_t seconds) const {
    return (!from || seconds >= *from) && (!before || seconds < *before);
  }
  bool operator==(const TimeSpan&) const = default;
};

// The span of a value (the text after "dm:"), at the moment `now` in the local time zone, or the
// error text naming what could not be read.
std::variant<TimeSpan, std::string> readTimeValue(std::string_view value, int64_t now);

}  // namespace vantle::app
