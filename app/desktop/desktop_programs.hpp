// The programs the desktop search starts beside the file's own: a terminal that runs `vantle`
// for the whole search, and the clipboard tool that takes a path. Each is found on the app's
// PATH, as a desktop finds programs, and run by argument vector, never through a shell, so no
// search term is ever read as shell text.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantle::app {

// Finds a program by name: its path, or none (platform::findProgram in the app).
using ProgramFinder = std::function<std::optional<std::string>(const std::string& name)>;

// The argument vector that shows `vantle TERM...` in a terminal: Debian's x-terminal-emulator
// (the terminal the system was set up with), else the first of GNOME's, KDE's, Xfce's terminal
// and xterm that is there, each with the option that runs a program with its arguments, and the
// option that keeps the window open once `vantle` has printed its answer where the terminal has
// one. None when no terminal is found.
std::optional<std::vector<std::string>> terminalCommand(const std::string& vantle,
                                                        const std::vector<std::string>& terms,
                                                        const ProgramFinder& find);

// The clipboard tool for the session: wl-copy on Wayland, xclip on X, with their arguments; the
// text itself goes after wl-copy's arguments, and into a file that xclip reads. None when the
// session has neither a display nor the tool.
struct ClipboardCommand {
  std::vector<std::string> argv;
  bool textInFile = false;  // xclip: the text is in a file named last
};
std::optional<ClipboardCommand> clipboardCommand(const ProgramFinder& find);

// Puts `text` on the clipboard with that tool: nothing once it is there, else why not.
std::optional<std::string> copyToClipboard(const std::string& text, const ProgramFinder& find);

}  // namespace vantle::app
