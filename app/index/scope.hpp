// The folders the app indexes, each one a scope with an identifier that requests name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/paths.hpp"

namespace vantle::app {

// What a scope is: one of the folders the app is set to index, a drive (named by where it is
// mounted), or the whole-disk index that only searches asking for it read.
enum class ScopeKind { folder, volume, everything };

struct ScopeDefinition {
  std::string rawValue;  // what requests call it: "home", or the folder's path
  std::string name;      // what a person reads: "Home", or the folder's name
  std::string path;      // absolute, standardized
  ScopeKind kind = ScopeKind::folder;
};

// One scope per folder, in the order given. The home folder is the scope "home"; any other
// folder is named by its path. A folder inside another one given, or given twice, is dropped,
// since the outer scope indexes it already.
std::vector<ScopeDefinition> scopesForFolders(const std::vector<std::string>& folders,
                                              const std::string& home);

using platform::isWithin;

// Whether two names are the same with ASCII letters compared without case: how requests name
// scopes and drives.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

}  // namespace vantle::app
