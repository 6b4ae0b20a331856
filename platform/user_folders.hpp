// The user's folders for settings, caches, data and state, as the XDG convention places them: the
// XDG variable when it holds an absolute path, else the usual folder in the home folder.
#pragma once

#include <string>

namespace vantle::platform {

std::string configHome();  // $XDG_CONFIG_HOME or ~/.config
std::string cacheHome();   // $XDG_CACHE_HOME or ~/.cache
std::string dataHome();    // $XDG_DATA_HOME or ~/.local/share
std::string stateHome();   // $XDG_STATE_HOME or ~/.local/state

// The app's own places in them.
std::string appCacheDirectory();  // cacheHome()/com.quietforge.Vantle
std::string preferencesFile();    // configHome()/com.quietforge.Vantle/preferences.json
std::string serverCardFile();     // dataHome()/Vantle/mcp.json

}  // namespace vantle::platform
