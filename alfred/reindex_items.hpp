// `alfred reindex`: what the launcher offers to reindex (everything, each scope, each drive),
// and the walk in progress with a way to stop it.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "alfred/script_filter.hpp"
#include "link/records.hpp"

namespace vantle::alfred {

// The folder whose icon a scope's item shows, by the scope's raw value, with "~" expanded to
// `home`.
std::map<std::string, std::string> scopeIconPaths(const std::string& home);

struct ReindexDocument {
  Json items;
  Json extra;  // asks the launcher to run the command again while a walk is in progress
};

// The document for a status answer. `now` is Unix seconds; `exists` tells whether a drive's path
// is there now (only drives that are tell).
ReindexDocument reindexDocument(const link::VantleResponse& status, const std::string& home,
                                double now, const std::function<bool(const std::string&)>& exists);

// The whole run: asks for the status, then prints the document (or the failure document).
void alfredReindex();

}  // namespace vantle::alfred
