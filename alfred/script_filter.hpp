// The launcher's Script Filter document: an object whose "items" the launcher lists, and the
// kinds of item that every outcome of the `alfred` commands is made of.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace vantle::alfred {

using Json = nlohmann::json;

// An item that only tells something: "valid" is true, and "arg" (empty) and "variables" are
// present, exactly when `variables` is given.
Json messageItem(const std::string& title, const std::string& subtitle,
                 const std::optional<Json>& variables = std::nullopt);

// A modifier key's entry that acts: the workflow's later steps read the "action" variable.
Json modEntry(const std::string& subtitle, const std::string& action, const std::string& arg);

// A modifier key's entry for an app that is not set up: not actionable, it says where to set it.
Json missingAppMod(const std::string& what);

// The document text: {"items": items} plus the members of `extra`, compact, "/" unescaped, bytes
// that are not UTF-8 replaced by U+FFFD so that the launcher can always read it.
std::string scriptFilterText(const Json& items, const Json& extra = Json::object());

// scriptFilterText on standard output, with no newline after it.
void printItems(const Json& items, const Json& extra = Json::object());

}  // namespace vantle::alfred
