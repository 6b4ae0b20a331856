// The icon a desktop shows beside a result: a themed icon name of the freedesktop.org icon
// naming rules, from the file's extension through a small table of common types. The table
// stands in for shared-mime-info's globs and generic-icons files on purpose: a search pane asks
// for icons of a few results at a time, and a table in the program needs no file read or parsed
// at start, cannot be changed under the app, and still names every type a person searches for
// by the icons every theme carries (the type's own icon first, then its generic family's).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantle::app {

// The icon names for an entry, best first: the type's own icon ("application-pdf"), then its
// family's ("x-office-document", "text-x-generic"...). A folder is "folder"; a file of a type
// the table does not know is "text-x-generic" for no extension and "application-x-generic"
// otherwise.
std::vector<std::string> iconNames(std::string_view path, bool isDir);

// The same as a serialized GIcon, as GNOME Shell reads a result's "gicon": the one name alone,
// or ". GThemedIcon" and the names, separated by spaces, for the themed icon that tries them in
// turn.
std::string serializedIcon(const std::vector<std::string>& names);

}  // namespace vantle::app
