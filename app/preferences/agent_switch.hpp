// The agent switch: the vantle://mcp/start and vantle://mcp/stop URLs, which `vantle` opens when
// an agent asks to be allowed to change things, or to give that up. Start asks the person at the
// desktop first and sets the preference `mcpEnabled` only when they allow it; stop clears it
// without asking. Nothing else turns the switch on: the preference is the only confirmation the
// tool reads, and when nobody can be asked (no desktop, no dialog program) start is refused.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace vantle::app {

enum class SwitchAction { start, stop };

// The action of "vantle://mcp/start" or "vantle://mcp/stop"; none for any other text.
std::optional<SwitchAction> parseSwitchURL(std::string_view url);

// What start asks, in the words of a yes-or-no dialog.
inline constexpr const char* kStartQuestion =
    "An AI agent asks to change Vantle: its settings, scopes, index and filters. It can read "
    "and search either way. Allow changes until you stop them?";

// The dialog programs that can ask, each an argument vector whose exit status 0 means yes, in the
// order they are tried: zenity (GNOME and most desktops), then kdialog (KDE). Only those present
// are tried, and only when there is a display to show them on.
std::vector<std::vector<std::string>> dialogCommands(const std::string& question);

// Asks the person at the desktop with the first of `dialogs` that is there and starts. True for
// allowed, false for refused, none when nobody can be asked (no display, no dialog program).
// `run` runs an argument vector and returns its exit status, or none when it could not start.
using ProgramRunner = std::function<std::optional<int>(const std::vector<std::string>&)>;
std::optional<bool> askAtDesktop(const std::vector<std::vector<std::string>>& dialogs,
                                 const ProgramRunner& run);

struct SwitchContext {
  std::string preferencesFile;
  // Asks the question; the same contract as askAtDesktop.
  std::function<std::optional<bool>(const std::string& question)> ask;
  // Writes the server card again, so that it names this app; may be empty.
  std::function<void()> refreshCard;
};

// Handles one URL and returns the exit status: 0 when the switch is as asked, 1 when start was
// refused, nobody could be asked or the preferences could not be written (the reason on `err`),
// 64 for a URL that is not one of the two.
int handleSwitchURL(std::string_view url, const SwitchContext& context, std::ostream& err);

}  // namespace vantle::app
