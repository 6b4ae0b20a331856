// The files the desktop says were used recently: the freedesktop.org list that GTK and most
// desktop programs keep in $XDG_DATA_HOME/recently-used.xbel. Together with the files that changed
// while the app ran, this is what `recents` answers with.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantle::app {

struct RecentFile {
  std::string path;
  double time = 0;  // seconds since 1970: when it was last modified or visited, whichever is later
};

// The local files listed in the text of a recently-used.xbel document, newest first. Entries that
// are not file:// addresses, or whose address cannot be decoded, are left out.
std::vector<RecentFile> parseRecentlyUsed(std::string_view document);

// The same, read from the user's list; empty when there is none.
std::vector<RecentFile> desktopRecentFiles();

}  // namespace vantle::app
