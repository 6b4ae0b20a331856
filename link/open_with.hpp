// The Open With apps of the app's preferences: the terminal, the editor and the shelf that
// Vantle's toolbar hands files to. The launcher back end shows them and the app stand-in starts
// them, so the keys and the Linux defaults are kept here, once.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace vantle::link {

inline constexpr const char* kTerminalAppKey = "terminalApp";
inline constexpr const char* kEditorAppKey = "editorApp";
inline constexpr const char* kShelfAppKey = "shelfApp";

// The terminal and editor the preferences fall back to: Debian's choices of the system's
// terminal emulator and editor.
inline constexpr const char* kDefaultTerminalApp = "/usr/bin/x-terminal-emulator";
inline constexpr const char* kDefaultEditorApp = "/usr/bin/editor";
// The app's own stash, the shelf when the preferences name none.
inline constexpr const char* kStashShelf = "vantle://stash";

// Each app as the preferences name it: a path, or a program's name.
struct OpenWithApps {
  std::string terminal;
  std::string editor;
  std::string shelf;  // kStashShelf for the app's own stash
};

// The apps of a preferences object. A key that is missing or not a text reads as its default;
// a text is taken as it is, an empty one too (there is then no app to use). Anything but an
// object counts as no preferences.
OpenWithApps openWithApps(const nlohmann::json& preferences);

}  // namespace vantle::link
