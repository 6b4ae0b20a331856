// The terminal and the clipboard tool the desktop search starts: which is chosen, and with which
// arguments.
#include "app/desktop/desktop_programs.hpp"

#include <gtest/gtest.h>

#include <set>

#include "tests/support/scoped_environment.hpp"

namespace vantle::app {
namespace desktop_programs_test {
namespace {

// Finds only the programs named.
ProgramFinder only(std::set<std::string> present) {
  // The set is captured by value, since the finder is used after this function's parameter is
  // gone.
  return [present](const std::string& name) -> std::optional<std::string> {
    if (!present.contains(name)) return std::nullopt;
    // The path is made up without looking at the disk, so the results do not depend on what the
    // machine has installed.
    return "/usr/bin/" + name;
  };
}

TEST(DesktopProgramsTest, TheTerminalRunsVantleWithTheTermsAsArguments) {
  // One term looks like an option and one like a shell substitution. Both must arrive unchanged,
  // each as an argument of its own.
  const std::vector<std::string> terms{"notes", "-v", "$(reboot)"};
  struct Case {
    std::set<std::string> present;
    std::vector<std::string> before;  // up to the vantle program
  };
  // The first two cases fix the preference: x-terminal-emulator goes before xterm and konsole,
  // gnome-terminal before xterm. The programs present are a set, so the order they are listed in
  // here means nothing.
  for (const Case& c : std::vector<Case>{
           {{"x-terminal-emulator", "xterm", "konsole"}, {"/usr/bin/x-terminal-emulator", "-e"}},
           {{"gnome-terminal", "xterm"}, {"/usr/bin/gnome-terminal", "--"}},
           {{"konsole"}, {"/usr/bin/konsole", "--hold", "-e"}},
           {{"xfce4-terminal"}, {"/usr/bin/xfce4-terminal", "--hold", "-x"}},
           {{"xterm"}, {"/usr/bin/xterm", "-hold", "-e"}},
       }) {
    std::vector<std::string> expected = c.before;
    // The "--" stands before the terms, so that "-v" is taken as a word to search for and not as
    // an option of vantle.
    expected.insert(expected.end(), {"/opt/vantle", "--", "notes", "-v", "$(reboot)"});
    EXPECT_EQ(terminalCommand("/opt/vantle", terms, only(c.present)), expected) << c.before.front();
  }
  // A terminal whose arguments are not known is not tried, even when it is the only one.
  EXPECT_EQ(terminalCommand("/opt/vantle", terms, only({"urxvt"})), std::nullopt);
}

TEST(DesktopProgramsTest, TheClipboardToolIsTheSessionsOwn) {
  struct Case {
    const char* wayland;
    const char* x11;
    std::set<std::string> present;
    std::optional<std::vector<std::string>> argv;
    bool inFile;
  };
  // With both displays set, wl-copy wins and xclip is the fallback. With X alone, wl-copy is no
  // use even if installed, and empty variables count as no session at all.
  for (const Case& c : std::vector<Case>{
           {"wayland-0", ":0", {"wl-copy", "xclip"}, {{"/usr/bin/wl-copy", "--"}}, false},
           {"wayland-0",
            ":0",
            {"xclip"},
            {{"/usr/bin/xclip", "-selection", "clipboard", "-i"}},
            true},
           {nullptr,
            ":0",
            {"wl-copy", "xclip"},
            {{"/usr/bin/xclip", "-selection", "clipboard", "-i"}},
            true},
           {nullptr, ":0", {"wl-copy"}, std::nullopt, false},
           {"", "", {"wl-copy", "xclip"}, std::nullopt, false},
       }) {
    // Both variables must be in place before clipboardCommand runs: the same two tools give a
    // different choice when only these change.
    vantle::testing::ScopedEnvironment wayland("WAYLAND_DISPLAY", c.wayland);
    vantle::testing::ScopedEnvironment x11("DISPLAY", c.x11);
    auto command = clipboardCommand(only(c.present));
    // Must stop on a mismatch, because the comparison further down dereferences both optionals.
    ASSERT_EQ(command.has_value(), c.argv.has_value()) << c.present.size();
    if (!command) {
      // copyToClipboard is called just in the cases without a tool, so the test sees its message
      // and starts no program.
      EXPECT_EQ(copyToClipboard("/home/me/a", only(c.present)),
                "No clipboard tool: install wl-clipboard (Wayland) or xclip (X) to copy paths");
      continue;
    }
    EXPECT_EQ(command->argv, *c.argv);
    EXPECT_EQ(command->textInFile, c.inFile);
  }
}

}  // namespace
}  // namespace desktop_programs_test
}  // namespace vantle::app
