// The user's XDG folders.
#include "platform/user_folders.hpp"

#include "platform/paths.hpp"
#include "platform/runtime_paths.hpp"

namespace vantle::platform {
namespace {

// The variable's value is used as it is, with nothing appended. Without one, a home of /home/user
// and the fallback ".config" give "/home/user/.config".
std::string xdgFolder(const char* variable, const char* fallback) {
  if (auto value = absoluteEnvironmentPath(variable)) return *value;
  return homeFolder() + "/" + fallback;
}

}  // namespace

std::string configHome() { return xdgFolder("XDG_CONFIG_HOME", ".config"); }
std::string cacheHome() { return xdgFolder("XDG_CACHE_HOME", ".cache"); }
std::string dataHome() { return xdgFolder("XDG_DATA_HOME", ".local/share"); }
std::string stateHome() { return xdgFolder("XDG_STATE_HOME", ".local/state"); }

// These only join strings: whether the folder or file exists is left to the caller, and a changed
// name here would leave existing files unfound.
std::string appCacheDirectory() { return cacheHome() + "/com.quietforge.Vantle"; }
std::string preferencesFile() { return configHome() + "/com.quietforge.Vantle/preferences.json"; }
std::string serverCardFile() { return dataHome() + "/Vantle/mcp.json"; }

}  // namespace vantle::platform
