// Which folders the index does not look into.
//
// A rule never hides a folder itself, only what is inside it: the `.git` folder of a project is
// found, its thousands of internal files are not. Two kinds of rule: a folder name that is skipped
// wherever it occurs (".git", "__pycache__"), and an absolute folder path (the user's cache
// folder). The defaults keep out version-control internals, caches, the trash and our own state;
// the preferences can replace either list (see docs/platform.md).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantle::app {

struct IgnoreRule {
  enum class Kind { folderName, folderPath };
  Kind kind = Kind::folderName;
  std::string pattern;

  // How the rule reads in a report: `folder name ".git"` or `folder /home/me/.cache`.
  std::string describe() const;
};

class IgnoreRules {
 public:
  IgnoreRules() = default;
  IgnoreRules(std::vector<std::string> folderNames, std::vector<std::string> folderPaths);

  // The rules the app starts with for a user whose home, cache and state folders are these.
  static IgnoreRules defaults(const std::string& home, const std::string& cacheHome,
                              const std::string& dataHome, const std::string& stateHome);
  static std::vector<std::string> defaultFolderNames();

  // The rule that keeps the walk out of the folder `folderPath` (whose last component is `name`),
  // or nullptr when the walk goes in.
  const IgnoreRule* skipsInside(std::string_view folderPath, std::string_view name) const;
  // The rule that keeps `path` out of the index: one that skips a folder above it. Nullptr when
  // no rule does.
  const IgnoreRule* excludes(std::string_view path) const;

  const std::vector<IgnoreRule>& rules() const { return rules_; }

 private:
  std::vector<IgnoreRule> rules_;
};

}  // namespace vantle::app
