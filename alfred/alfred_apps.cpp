// The Open With apps of the result items.
#include "alfred/alfred_apps.hpp"

#include <sys/stat.h>

#include "alfred/alfred_text.hpp"
#include "link/json_file.hpp"
#include "platform/user_folders.hpp"

namespace vantle::alfred {
namespace {

std::string stringPreference(const Json& preferences, const char* key, const char* fallback) {
  if (!preferences.is_object()) return fallback;
  auto value = preferences.find(key);
  return value != preferences.end() && value->is_string() ? value->get<std::string>() : fallback;
}

}  // namespace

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
  apps.terminal = appDisplayName(stringPreference(preferences, "terminalApp", kDefaultTerminalApp));
  apps.editor = appDisplayName(stringPreference(preferences, "editorApp", kDefaultEditorApp));
  std::string shelf = stringPreference(preferences, "shelfApp", kStashShelf);
  if (shelf == kStashShelf) {
    apps.shelf = "Add to Vantle's stash";
  } else if (auto name = appDisplayName(shelf)) {
    apps.shelf = "Send to " + *name;
  }
  return apps;
}

AlfredApps loadAlfredApps() {
  return alfredAppsFrom(link::readJsonObjectFile(platform::preferencesFile()));
}

}  // namespace vantle::alfred
