// `alfred search`: the launcher's results while the user types, or the recent files for an empty
// query.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "alfred/alfred_apps.hpp"
#include "alfred/script_filter.hpp"
#include "link/records.hpp"

namespace vantle::alfred {

// `query` without the spaces and tabs (and other spaces that are not line breaks) at its ends.
std::string trimQuery(std::string_view query);

// A search for a query, the recent files for an empty one; `count` goes in unchanged.
link::VantleRequest searchRequest(const std::string& trimmedQuery, int64_t count);

// The one item shown when the answer holds no results.
Json noResultsItem(const std::string& trimmedQuery);

// The item of one result: open on return, the other actions on the modifier keys.
Json resultItem(const link::VantleSearchResult& result, const AlfredApps& apps,
                const std::string& home);

// The whole run: sends, then prints the document (or the failure document) on standard output.
void alfredSearch(std::string_view query, int64_t count);

}  // namespace vantle::alfred
