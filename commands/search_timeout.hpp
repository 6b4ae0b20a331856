// How long a search may take the app to answer.
//
// Most searches answer well within 10 seconds. Queries that look at dates, sizes or file contents
// make the app read file metadata or file contents, which takes much longer, and a search of the
// Everything index may first have to load or build it.
#pragma once

#include <string_view>

namespace vantle::commands {

inline constexpr double kSearchTimeout = 10;
inline constexpr double kSlowSearchTimeout = 90;
inline constexpr double kEverythingSearchTimeout = 150;

// True when the query holds a date, size or content term ("dm:", "Size:", "!content:" ... at the
// start or after white space, in any case) or a bracketed term (a "[" with a "]" after it).
bool queryNeedsSlowSearch(std::string_view query);

double searchReceiveTimeout(std::string_view query, bool everything);

}  // namespace vantle::commands
