// The small texts of the launcher's items.
#include "alfred/alfred_text.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace vantle::alfred {
namespace {

constexpr std::string_view kNarrowNoBreakSpace = "\u202F";

std::string_view withoutTrailingSlashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

std::string groupDigits(int64_t number) {
  // The magnitude as unsigned, so that the most negative number has one too.
  uint64_t magnitude = number < 0 ? 0 - static_cast<uint64_t>(number) : number;
  std::string digits = std::to_string(magnitude);
  std::string text = number < 0 ? "-" : "";
  if (digits.size() < 5) return text.append(digits);
  size_t lead = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
  text.append(digits, 0, lead);
  for (size_t at = lead; at < digits.size(); at += 3) {
    text.append(kNarrowNoBreakSpace);
    text.append(digits, at, 3);
  }
  return text;
}

std::string tildePath(std::string_view path, std::string_view home) {
  home = withoutTrailingSlashes(home);
  if (home.empty()) return std::string(path);
  if (path == home) return "~";
  // The root as home would make every absolute path "~" plus itself; it abbreviates nothing.
  if (home != "/" && path.size() > home.size() && path.substr(0, home.size()) == home &&
      path[home.size()] == '/') {
    std::string text = "~";
    return text.append(path.substr(home.size()));
  }
  return std::string(path);
}

std::string lastPathComponent(std::string_view path) {
  path = withoutTrailingSlashes(path);
  if (path == "/") return "/";
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string withoutLastPathComponent(std::string_view path) {
  path = withoutTrailingSlashes(path);
  if (path == "/") return "/";
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return "";
  if (slash == 0) return "/";
  return std::string(withoutTrailingSlashes(path.substr(0, slash)));
}

std::string relativeTime(double then, double now) {
  struct Unit {
    const char* name;
    double seconds;
  };
  // Months and years by their average lengths in the Gregorian calendar.
  static constexpr Unit kUnits[] = {{"year", 31556952}, {"month", 2629746}, {"week", 604800},
                                    {"day", 86400},     {"hour", 3600},     {"minute", 60},
                                    {"second", 1}};
  double difference = now - then;
  bool future = difference < 0;
  double span = std::fabs(difference);
  // A time from a damaged reply may be anything; past a million millennia the count means little.
  if (!std::isfinite(span)) span = 0;
  span = std::min(span, 3.0e16);
  const Unit* unit = &kUnits[std::size(kUnits) - 1];
  for (const Unit& candidate : kUnits) {
    if (span >= candidate.seconds) {
      unit = &candidate;
      break;
    }
  }
  // The span is finite and not negative, so truncating is rounding down (and needs no libm).
  auto count = static_cast<int64_t>(span / unit->seconds);
  std::string words = std::to_string(count);
  words.append(" ").append(unit->name);
  if (count != 1) words.append("s");
  return future ? std::string("in ").append(words) : words.append(" ago");
}

}  // namespace vantle::alfred
