// Which folders the index does not look into.
#include "app/ignore_rules.hpp"

#include <unistd.h>

namespace vantle::app {

// Builds one flat list of skip rules and tests folders against it. The constructor sorts out
// patterns that cannot match, `skipsInside` holds one folder against the list, and `excludes` asks
// `skipsInside` about each folder above a path, so a walk and a check of a single path agree. The
// rules handed back are pointers into the list and last no longer than it does.
std::string IgnoreRule::describe() const {
  if (kind == Kind::folderName) return "folder name \"" + pattern + "\"";
  return "folder " + pattern;
}

IgnoreRules::IgnoreRules(std::vector<std::string> folderNames,
                         std::vector<std::string> folderPaths) {
  for (auto& name : folderNames) {
    // A folder's last component holds no slash, so a name with one could not match.
    if (!name.empty() && name.find('/') == std::string::npos) {
      rules_.push_back({IgnoreRule::Kind::folderName, std::move(name)});
    }
  }
  for (auto& path : folderPaths) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // Relative and empty paths are dropped; "/tmp//" has become "/tmp" by now, and "/" stays as it
    // is.
    if (!path.empty() && path.front() == '/') {
      rules_.push_back({IgnoreRule::Kind::folderPath, std::move(path)});
    }
  }
}

std::vector<std::string> IgnoreRules::defaultFolderNames() {
  return {".git",
          ".hg",
          ".svn",
          "__pycache__",
          ".cache",
          ".Trash",
          ".Trash-" + std::to_string(::getuid())};
}

IgnoreRules IgnoreRules::defaults(const std::string& home, const std::string& cacheHome,
                                  const std::string& dataHome, const std::string& stateHome) {
  (void)home;
  return IgnoreRules(defaultFolderNames(), {cacheHome, dataHome + "/Trash", stateHome + "/vantle"});
}

const IgnoreRule* IgnoreRules::skipsInside(std::string_view folderPath,
                                           std::string_view name) const {
  for (const IgnoreRule& rule : rules_) {
    if (rule.kind == IgnoreRule::Kind::folderName ? name == rule.pattern
                                                  : folderPath == rule.pattern) {
      return &rule;
    }
  }
  return nullptr;
}

// For "/a/.git/config" this tests "/a" and then "/a/.git", which the name rule stops. For
// "/a/.git" itself only "/a" is tested.
const IgnoreRule* IgnoreRules::excludes(std::string_view path) const {
  // Check every folder above the path, from the top down, so the outermost rule is reported.
  for (size_t slash = path.find('/', 1); slash != std::string_view::npos;
       slash = path.find('/', slash + 1)) {
    std::string_view folder = path.substr(0, slash);
    std::string_view name = folder.substr(folder.rfind('/') + 1);
    if (const IgnoreRule* rule = skipsInside(folder, name)) return rule;
  }
  return nullptr;
}

}  // namespace vantle::app
