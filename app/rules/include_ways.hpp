// The ways to let an excluded path back into the index, narrowest first: what `explain` lists
// and `ignore include --option N` carries out.
#pragma once

#include <string>
#include <vector>

#include "app/rules/ignore_lists.hpp"
#include "app/rules/ignore_rules.hpp"

namespace vantle::app {

// One way to let an excluded path back into the index.
struct IncludeWay {
  std::string title;
  std::string summary;
  std::vector<std::string> changes;  // what it does, for a person
  IgnoreChange change;
  // What to index again once the change is written: paths, and the folders of lists that lose
  // lines (everything, for the blocklists).
  std::vector<std::string> refresh;
  std::vector<std::string> walkFolders;
  bool walkEverything = false;
};

// The ways to let `path` in, narrowest first, given every rule that keeps it out. The first
// lets in as little as the rules allow; each after it drops one list's lines instead.
std::vector<IncludeWay> waysToInclude(const IgnoreRules& rules,
                                      const std::vector<IgnoreRules::Exclusion>& exclusions,
                                      const std::string& path, bool isDir);

}  // namespace vantle::app
