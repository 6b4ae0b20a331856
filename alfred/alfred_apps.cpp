// The Open With apps of the result items.
#include "alfred/alfred_apps.hpp"

#include <sys/stat.h>

#include <string_view>

#include "alfred/alfred_text.hpp"
#include "link/json_file.hpp"
#include "link/open_with.hpp"
#include "platform/user_folders.hpp"

namespace vantle::alfred {

// The names this back end offers are the shared ones; they must not drift apart.
static_assert(std::string_view(kDefaultTerminalApp) == link::kDefaultTerminalApp);
static_assert(std::string_view(kDefaultEditorApp) == link::kDefaultEditorApp);
static_assert(std::string_view(kStashShelf) == link::kStashShelf);

std::optional<std::string> appDisplayName(const std::string& path) {
  struct stat status {};
  if (path.empty() || ::stat(path.c_str(), &status) != 0) return std::nullopt;
  std::string name = lastPathComponent(path);
  // "Terminal.app" is Terminal; a leading dot starts a hidden name, not an extension.
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

AlfredApps alfredAppsFrom(const Json& preferences) {
  AlfredApps apps;
  if (preferences.is_object()) {
    auto tilde = preferences.find("copyPathsWithTilde");
    if (tilde != preferences.end() && tilde->is_boolean()) apps.tilde = tilde->get<bool>();
  }
  link::OpenWithApps chosen = link::openWithApps(preferences);
  apps.terminal = appDisplayName(chosen.terminal);
  apps.editor = appDisplayName(chosen.editor);
  if (chosen.shelf == link::kStashShelf) {
    apps.shelf = "Add to Vantle's stash";
  } else if (auto name = appDisplayName(chosen.shelf)) {
    apps.shelf = "Send to " + *name;
  }
  return apps;
}

AlfredApps loadAlfredApps() {
  return alfredAppsFrom(link::readJsonObjectFile(platform::preferencesFile()));
}

}  // namespace vantle::alfred
