// The folders the app indexes, each one a scope with an identifier that requests name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/paths.hpp"

namespace vantle::app {

struct ScopeDefinition {
  std::string rawValue;  // what requests call it: "home", or the folder's path
  std::string name;      // what a person reads: "Home", or the folder's name
  std::string path;      // absolute, standardized
};

// One scope per folder, in the order given. The home folder is the scope "home"; any other
// folder is named by its path. A folder inside another one given, or given twice, is dropped,
// since the outer scope indexes it already.
std::vector<ScopeDefinition> scopesForFolders(const std::vector<std::string>& folders,
                                              const std::string& home);

using platform::isWithin;

}  // namespace vantle::app
