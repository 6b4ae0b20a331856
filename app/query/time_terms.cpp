// The values of dm: and dc: read into a span of time.
#include "app/query/time_terms.hpp"

#include "app/query/matcher.hpp"
#include "app/query/value_forms.hpp"

#include <array>
#include <charconv>
#include <algorithm>
#include <ctime>

namespace vantle::app {
namespace {

// A value read alone: a period [start, end), or a moment (start == end).
struct Period {
  int64_t start = 0;
  int64_t end = 0;
  // readTimeValue branches on this: a period has two edges to compare with, a moment one.
  bool moment() const { return start == end; }
};

// Seconds since 1970 split into local calendar fields. localtime_r fills the object's own fields,
// not a buffer shared between threads.
struct LocalTime {
  std::tm fields{};
  explicit LocalTime(int64_t seconds) {
    auto t = static_cast<std::time_t>(seconds);
    localtime_r(&t, &fields);
  }
};

// Local midnight of the day `days` away from the day of `at`, and so on; mktime settles the
// overflowing fields (day 0 of a month is the last of the one before) and the clock changes.
int64_t localMidnight(int year, int month, int day) {
  // `month` counts from 0 and `day` from 1, and both may lie outside their range: month -1 of 2025
  // is December 2024.
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month;
  t.tm_mday = day;
  // -1 leaves it to mktime to find out whether summer time holds on that date.
  t.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&t));
}

// Both ends are worked out as calendar days, not as a multiple of 86400 seconds, because a day on
// which the clocks change is shorter or longer than that.
Period days(const std::tm& now, int fromDay, int count) {
  int year = now.tm_year + 1900;
  return {localMidnight(year, now.tm_mon, now.tm_mday + fromDay),
          localMidnight(year, now.tm_mon, now.tm_mday + fromDay + count)};
}

Period months(int year, int month, int count) {
  return {localMidnight(year, month, 1), localMidnight(year, month + count, 1)};
}

constexpr std::array<std::string_view, 12> kMonths = {
    "january", "february", "march",     "april",   "may",      "june",
    "july",    "august",   "september", "october", "november", "december"};
constexpr std::array<std::string_view, 7> kWeekdays = {"sunday",   "monday", "tuesday",
                                                       "wednesday", "thursday", "friday",
                                                       "saturday"};

// The index of the name in `names` written whole or cut to three letters or more, or -1.
template <size_t N>
int nameIndex(const std::array<std::string_view, N>& names, std::string_view word) {
  // Two letters can fit several names ("ma" is march or may), and an empty word would be a prefix
  // of the first name.
  if (word.size() < 3) return -1;
  for (size_t i = 0; i < N; ++i) {
    if (names[i].starts_with(word)) return static_cast<int>(i);
  }
  return -1;
}

// A whole number, all of `text`.
std::optional<int64_t> number(std::string_view text) {
  // from_chars also reads a leading minus, so the callers make sure of the digits themselves. Nine
  // digits keep the products with 60 and 3600 far inside 64 bits.
  if (text.empty() || text.size() > 9) return std::nullopt;
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// 10mins, 6h, 7d, 2weeks, 3m, 1y: that far back from now.
std::optional<Period> distanceBack(std::string_view word, int64_t now) {
  size_t digits = 0;
  while (digits < word.size() && word[digits] >= '0' && word[digits] <= '9') ++digits;
  // A word that does not start with a digit leaves an empty number here and is refused.
  auto count = number(word.substr(0, digits));
  if (!count) return std::nullopt;
  std::string_view unit = word.substr(digits);
  auto is = [&](std::initializer_list<std::string_view> names) {
    for (std::string_view name : names) {
      if (unit == name) return true;
    }
    return false;
  };
  int64_t seconds = 0;
  if (is({"min", "mins", "minute", "minutes"})) {
    seconds = *count * 60;
  } else if (is({"h", "hr", "hrs", "hour", "hours"})) {
    seconds = *count * 3600;
  } else if (is({"d", "day", "days", "w", "wk", "wks", "week", "weeks"})) {
    // This branch takes day and week units, so what does not start with d is a week: 2weeks goes
    // back 14 days.
    int perUnit = unit.starts_with('d') ? 1 : 7;
    // Whole days back in local time, so a clock change between keeps the time of day.
    LocalTime at(now);
    // The day may fall to 0 or below, and mktime carries it into earlier months: 7d on 3 March
    // 2025 gives day -4, which is 24 February.
    at.fields.tm_mday -= static_cast<int>(*count * perUnit);
    at.fields.tm_isdst = -1;
    int64_t back = static_cast<int64_t>(std::mktime(&at.fields));
    return Period{back, back};
  } else if (is({"m", "mo", "mos", "month", "months", "y", "yr", "yrs", "year", "years"})) {
    LocalTime at(now);
    // Minutes were taken by the first branch, so a unit starting with m is months here.
    int back = static_cast<int>(unit.starts_with('m') ? *count : *count * 12);
    int year = at.fields.tm_year + 1900;
    // May be negative; the mktime call on the probe carries it into earlier years.
    int month = at.fields.tm_mon - back;
    // The same day of the month, or the month's last when it is shorter.
    std::tm probe{};
    probe.tm_year = year - 1900;
    // Day 0 of the following month is the last day of the wanted one. From 31 March 2025, 1m gives
    // month 1 (February), the probe lands on 28 February, and the smaller of 31 and 28 is taken.
    probe.tm_mon = month + 1;
    probe.tm_mday = 0;
    probe.tm_isdst = -1;
    // Called for its effect on the fields: it brings year, month and day into range, and they are
    // copied from the probe below.
    std::mktime(&probe);
    at.fields.tm_year = probe.tm_year;
    at.fields.tm_mon = probe.tm_mon;
    at.fields.tm_mday = std::min(at.fields.tm_mday, probe.tm_mday);
    at.fields.tm_isdst = -1;
    int64_t moment = static_cast<int64_t>(std::mktime(&at.fields));
    return Period{moment, moment};
  } else {
    return std::nullopt;
  }
  // Minutes and hours are plain elapsed time, so 6h is 21600 seconds back even across a clock
  // change.
  return Period{now - seconds, now - seconds};
}

// 2025, 2025-03, 2025-03-14.
std::optional<Period> writtenDate(std::string_view word) {
  // The length alone tells a year, a month and a day apart, so months and days need both digits:
  // 2025-3 is refused.
  if (word.size() != 4 && word.size() != 7 && word.size() != 10) return std::nullopt;
  auto year = number(word.substr(0, 4));
  if (!year || word.substr(0, 4).find_first_not_of("0123456789") != std::string_view::npos ||
      *year < 1900) {
    return std::nullopt;
  }
  if (word.size() == 4) return months(static_cast<int>(*year), 0, 12);
  // Reads the two digits at `at`, which must follow a dash.
  auto part = [&](size_t at) -> std::optional<int64_t> {
    if (word[at - 1] != '-') return std::nullopt;
    std::string_view digits = word.substr(at, 2);
    if (digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    return number(digits);
  };
  auto month = part(5);
  if (!month || *month < 1 || *month > 12) return std::nullopt;
  // Months are written from 1 but counted from 0 by localMidnight.
  if (word.size() == 7) return months(static_cast<int>(*year), static_cast<int>(*month - 1), 1);
  auto day = part(8);
  if (!day || *day < 1) return std::nullopt;
  int64_t start = localMidnight(static_cast<int>(*year), static_cast<int>(*month - 1),
                                static_cast<int>(*day));
  // mktime turns a day the month lacks into one of the next month: 2025-02-30 becomes 2 March, and
  // 2 is not 30.
  LocalTime check(start);
  if (check.fields.tm_mday != *day) return std::nullopt;  // 2025-02-30
  return Period{start, localMidnight(static_cast<int>(*year), static_cast<int>(*month - 1),
                                     static_cast<int>(*day + 1))};
}

// Tries the fixed words, then month and weekday names, then written dates, then distances back. No
// month and weekday share their first three letters, so the order of those two does not matter.
// Nothing is returned when none fits.
std::optional<Period> period(std::string_view word, int64_t now) {
  LocalTime at(now);
  const std::tm& t = at.fields;
  int year = t.tm_year + 1900;
  // tm_wday counts from Sunday as 0; this counts from Monday, so Wednesday gives 2 and Sunday 6.
  int sinceMonday = (t.tm_wday + 6) % 7;
  if (word == "today") return days(t, 0, 1);
  if (word == "yesterday") return days(t, -1, 1);
  if (word == "thisweek") return days(t, -sinceMonday, 7);
  if (word == "lastweek") return days(t, -sinceMonday - 7, 7);
  if (word == "thismonth") return months(year, t.tm_mon, 1);
  // In January this is month -1, which localMidnight carries to December of the year before.
  if (word == "lastmonth") return months(year, t.tm_mon - 1, 1);
  if (word == "thisyear") return months(year, 0, 12);
  if (word == "lastyear") return months(year - 1, 0, 12);
  if (int month = nameIndex(kMonths, word); month >= 0) {
    // A month later in the year than the current one means last year's: in March 2025, april is
    // April 2024 and march is March 2025.
    return months(month <= t.tm_mon ? year : year - 1, month, 1);
  }
  if (int weekday = nameIndex(kWeekdays, word); weekday >= 0) {
    // Days since that weekday, 0 when it is today. The 7 keeps the remainder from going negative:
    // on a Tuesday (2), friday (5) gives 4 days back.
    return days(t, -((t.tm_wday - weekday + 7) % 7), 1);
  }
  if (auto date = writtenDate(word)) return date;
  return distanceBack(word, now);
}

}  // namespace

std::variant<TimeSpan, std::string> readTimeValue(std::string_view value, int64_t now) {
  // The parts of the value form are views into this string, so it has to live until the function
  // returns.
  std::string text = folded(value);
  auto unknown = [&](std::string_view part) {
    std::string said = "\"";
    said.append(part);
    return said +
           "\" is not a time: use today, yesterday, thisweek, lastmonth, thisyear, a month or "
           "weekday (march, mon), 10mins, 6h, 7d, 2weeks, 3m, 1y, a date (2025, 2025-03, "
           "2025-03-14), a range (2025-01..2025-03, ..2024) or >, >=, <, <= before one";
  };
  if (text.empty()) return std::string("no time given after it");
  ValueForm form = valueForm(text);
  if (form.range) {
    std::string_view first = form.first;
    std::string_view last = form.last;
    if (first.empty() && last.empty()) return unknown(text);
    TimeSpan span;
    if (!first.empty()) {
      auto start = period(first, now);
      if (!start) return unknown(first);
      span.from = start->start;
    }
    // `before` is exclusive, so a moment that closes a range gets one second more to be included
    // itself. 2023..2024 ends where 2025 starts, while ..2024 ends where 2024 starts.
    if (!last.empty()) {
      auto end = period(last, now);
      if (!end) return unknown(last);
      // An open start keeps what came before; a whole range runs to the end of its last part.
      span.before = first.empty() ? end->start : (end->moment() ? end->end + 1 : end->end);
    }
    return span;
  }
  std::string_view rest = form.first;
  std::string_view comparison = form.comparison;
  auto read = period(rest, now);
  if (!read) return unknown(rest.empty() ? text : rest);
  const Period& p = *read;
  if (comparison.empty()) {
    // A moment alone has no end: 7d keeps everything from a week ago on, later times included.
    return p.moment() ? TimeSpan{p.start, std::nullopt} : TimeSpan{p.start, p.end};
  }
  if (p.moment()) {
    // `from` is inclusive, so leaving out the moment itself takes one second more; for <= below,
    // the exclusive `before` needs the same second.
    if (comparison == ">") return TimeSpan{p.start + 1, std::nullopt};
    if (comparison == ">=") return TimeSpan{p.start, std::nullopt};
    if (comparison == "<") return TimeSpan{std::nullopt, p.start};
    return TimeSpan{std::nullopt, p.start + 1};
  }
  // A period is compared as a whole: >2024 starts where 2025 does and >=2024 where 2024 does;
  // <2024 ends at the start of 2024 and <=2024 at its end.
  if (comparison == ">") return TimeSpan{p.end, std::nullopt};
  if (comparison == ">=") return TimeSpan{p.start, std::nullopt};
  if (comparison == "<") return TimeSpan{std::nullopt, p.start};
  return TimeSpan{std::nullopt, p.end};
}

}  // namespace vantle::app
