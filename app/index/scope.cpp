// The folders the app indexes.
#include "app/index/scope.hpp"

#include "platform/paths.hpp"

namespace vantle::app {

// Turns the configured folders into scopes, and compares the names requests use. Paths are made
// absolute before any comparison, so two spellings of one folder can meet as equals. Each is then
// checked against the whole list, not just the scopes kept so far, so an inner folder listed
// before its outer one is still dropped.
std::vector<ScopeDefinition> scopesForFolders(const std::vector<std::string>& folders,
                                              const std::string& home) {
  std::vector<std::string> paths;
  for (const std::string& folder : folders) paths.push_back(platform::absolutePath(folder));
  std::vector<ScopeDefinition> scopes;
  for (size_t i = 0; i < paths.size(); ++i) {
    bool covered = false;
    for (size_t j = 0; j < paths.size() && !covered; ++j) {
      if (i == j) continue;
      // Inside another folder, or the same folder given again earlier.
      covered =
          (paths[i] != paths[j] && isWithin(paths[i], paths[j])) || (paths[i] == paths[j] && j < i);
    }
    // Given /a/b, /a and /a, the first lies inside the second, the second stays, and the third
    // repeats an earlier entry.
    if (covered) continue;
    ScopeDefinition scope;
    scope.path = paths[i];
    if (paths[i] == platform::standardizePath(home)) {
      scope.rawValue = "home";
      scope.name = "Home";
    } else {
      scope.rawValue = paths[i];
      size_t slash = paths[i].rfind('/');
      scope.name = paths[i] == "/" ? "/" : paths[i].substr(slash + 1);
    }
    scopes.push_back(std::move(scope));
  }
  return scopes;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

}  // namespace vantle::app
