// The terminal and the clipboard of the desktop search.
#include "app/desktop/desktop_programs.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/quiet_process.hpp"
#include "platform/runtime_paths.hpp"
#include "platform/unique_fd.hpp"
#include "platform/write_all.hpp"

namespace vantle::app {
namespace {

struct Terminal {
  const char* name;
  std::vector<std::string> options;  // before the program and its arguments
};

bool set(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

}  // namespace

std::optional<std::vector<std::string>> terminalCommand(const std::string& vantle,
                                                        const std::vector<std::string>& terms,
                                                        const ProgramFinder& find) {
  // x-terminal-emulator promises only -e; the others are asked to stay open when they can, since
  // `vantle` prints its answer and ends. GNOME's terminal keeps or closes its window as its
  // profile says and has no such option.
  static const std::vector<Terminal> kTerminals{
      {"x-terminal-emulator", {"-e"}}, {"gnome-terminal", {"--"}},
      {"konsole", {"--hold", "-e"}},   {"xfce4-terminal", {"--hold", "-x"}},
      {"xterm", {"-hold", "-e"}},
  };
  for (const Terminal& terminal : kTerminals) {
    std::optional<std::string> path = find(terminal.name);
    if (!path) continue;
    std::vector<std::string> argv{*path};
    argv.insert(argv.end(), terminal.options.begin(), terminal.options.end());
    argv.push_back(vantle);
    // "--" ends vantle's options: a term that begins with "-" is a word to look for.
    argv.push_back("--");
    argv.insert(argv.end(), terms.begin(), terms.end());
    return argv;
  }
  return std::nullopt;
}

std::optional<ClipboardCommand> clipboardCommand(const ProgramFinder& find) {
  if (set("WAYLAND_DISPLAY")) {
    if (auto path = find("wl-copy")) return ClipboardCommand{{*path, "--"}, false};
  }
  if (set("DISPLAY")) {
    if (auto path = find("xclip")) {
      return ClipboardCommand{{*path, "-selection", "clipboard", "-i"}, true};
    }
  }
  return std::nullopt;
}

std::optional<std::string> copyToClipboard(const std::string& text, const ProgramFinder& find) {
  std::optional<ClipboardCommand> command = clipboardCommand(find);
  if (!command) {
    return std::string(
        "No clipboard tool: install wl-clipboard (Wayland) or xclip (X) to copy paths");
  }
  std::vector<std::string> argv = command->argv;
  std::string file;
  if (command->textInFile) {
    // xclip reads the text from a file of ours, private to this user, gone once it has read it.
    file = platform::absoluteEnvironmentPath("XDG_RUNTIME_DIR").value_or("/tmp") +
           "/vantle-clipboard-XXXXXX";
    platform::UniqueFd fd(::mkstemp(file.data()));
    if (!fd || !platform::writeAll(fd.get(), text)) {
      if (fd) ::unlink(file.c_str());
      return std::string("Could not hand the path to xclip");
    }
    argv.push_back(file);
  } else {
    argv.push_back(text);
  }
  // Both tools stay behind to serve the clipboard and let the command that started them end.
  platform::QuietRun run = platform::runQuietly(argv);
  if (!file.empty()) ::unlink(file.c_str());
  if (!run.started || run.exitStatus != 0) return argv.front() + " could not copy the path";
  return std::nullopt;
}

}  // namespace vantle::app
