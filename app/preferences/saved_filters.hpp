// The saved quick and folder filters, kept in the preferences under "filters" ({"quick": [...],
// "folder": [...]}, each filter an object of the members a filter record carries, in the order
// they were made). A write changes only the members its record carries: an empty text clears a
// text member, -1 clears maxDepth and "none" clears key.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>

#include "link/payload_records.hpp"

namespace vantle::app {

// The filter of `kind` named `name` in `preferences`, or none.
std::optional<nlohmann::json> findFilter(const nlohmann::json& preferences, const std::string& kind,
                                         const std::string& name);

// Applies a write to the preferences: creates the filter or changes the one named (by `rename`
// when given, else by `name`). Returns the filter as stored, or the reason the record is refused,
// in which case `preferences` is left as it was.
std::variant<nlohmann::json, std::string> writeFilter(nlohmann::json& preferences,
                                                      const link::VantleFilterSpec& spec);

// Removes the filter; the reason when there is none of that kind and name.
std::optional<std::string> deleteFilter(nlohmann::json& preferences, const std::string& kind,
                                        const std::string& name);

}  // namespace vantle::app
