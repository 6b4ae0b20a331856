// The Open With apps that the result items offer on their modifier keys, read from the app's
// preferences for each search that has results.
#pragma once

#include <optional>
#include <string>

#include "alfred/script_filter.hpp"

namespace vantle::alfred {

struct AlfredApps {
  bool tilde = true;                    // copy and paste paths with the home folder as "~"
  std::optional<std::string> terminal;  // display name; none when it is not installed
  std::optional<std::string> editor;    // display name; none when it is not installed
  std::optional<std::string> shelf;     // the shelf action's subtitle; none without a shelf app
};

// The terminal and editor the preferences fall back to: Debian's choices of the system's
// terminal emulator and editor.
inline constexpr const char* kDefaultTerminalApp = "/usr/bin/x-terminal-emulator";
inline constexpr const char* kDefaultEditorApp = "/usr/bin/editor";
// The app's own stash, the shelf when the preferences name none.
inline constexpr const char* kStashShelf = "vantle://stash";

// The last component of `path` without its extension, or none when nothing exists at the path
// (a link that leads nowhere included).
std::optional<std::string> appDisplayName(const std::string& path);

// The apps of the given preferences object (anything else counts as no preferences).
AlfredApps alfredAppsFrom(const Json& preferences);

// alfredAppsFrom the preferences file of the app.
AlfredApps loadAlfredApps();

}  // namespace vantle::alfred
