// The ways the app opens files for the `open` request: in their default programs, shown in the
// file manager, in a terminal, in an editor, and on a shelf (a program of the user's, or the
// app's own stash folder). Every program is started detached, by argument vector, never through
// a shell; a bare program name is found on the app's PATH, as a desktop finds it.
//
// Each way takes absolute paths that exist, and returns the error text that tells the user what
// went wrong, or nothing once everything was handed over.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle::app {

// "file://" and the path, every byte percent-encoded except the unreserved ones (letters,
// digits, "-", ".", "_", "~") and "/". A comma is encoded too, so a list of such addresses can be
// joined with commas, as dbus-send's array arguments are.
std::string fileURI(std::string_view path);

// The folder that holds `path` ("/" for "/" itself).
std::string parentFolder(std::string_view path);

// The name of the `number`-th entry (from 1) that stands for `path` in the stash: its last name,
// with " 2", " 3"... before the extension of a file ("report 2.pdf") or at the end of a folder's
// name. Leading dots are dropped, so that nothing in the stash is hidden; the root, or a name of
// dots alone, is "Untitled".
std::string stashEntryName(std::string_view path, bool isDir, int number);

// `xdg-open PATH` for each path.
std::optional<std::string> openInDefaultPrograms(const std::vector<std::string>& paths,
                                                 const std::string& home);

// The file manager's ShowItems call over the session bus, for all the paths at once; when that
// fails (no bus, no file manager that offers it), `xdg-open` of each folder that holds one.
std::optional<std::string> revealInFileManager(const std::vector<std::string>& paths,
                                               const std::string& home);

// `terminal` started once in each folder among the paths (a file's folder for a file), with that
// folder as its working folder.
std::optional<std::string> openInTerminal(const std::string& terminal,
                                          const std::vector<std::string>& paths);

// `program PATH...`: the editor, or a shelf program.
std::optional<std::string> openWithProgram(const std::string& program,
                                           const std::vector<std::string>& paths,
                                           const std::string& home);

// Puts a symbolic link to each path into `stash`, made (mode 0700, with any missing folders above
// it) when it is not there. A link there that already leads to the same path is kept rather than
// made twice; any other entry of that name gives the new one the next free number.
std::optional<std::string> putInStash(const std::string& stash,
                                      const std::vector<std::string>& paths);

}  // namespace vantle::app
