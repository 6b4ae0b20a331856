// The agent switch behind the vantle://mcp/ URLs.
#include "app/preferences/agent_switch.hpp"

#include <unistd.h>

#include <cstdlib>

#include "app/preferences/preferences_file.hpp"

namespace vantle::app {

// Carries a start or stop URL through to the stored mcpEnabled preference. handleSwitchURL parses
// the URL, asks a person first when a start is not already allowed, writes the setting, and only
// then refreshes the card. A stop needs no consent. Every way out before the write leaves the
// setting as it was and returns a nonzero status.
std::optional<SwitchAction> parseSwitchURL(std::string_view url) {
  if (url == "vantle://mcp/start") return SwitchAction::start;
  if (url == "vantle://mcp/stop") return SwitchAction::stop;
  return std::nullopt;
}

std::vector<std::vector<std::string>> dialogCommands(const std::string& question) {
  return {
      {"/usr/bin/zenity", "--question", "--title=Vantle", "--text=" + question, "--ok-label=Allow",
       "--cancel-label=Don't Allow", "--no-wrap"},
      {"/usr/bin/kdialog", "--title", "Vantle", "--yes-label", "Allow", "--no-label", "Don't Allow",
       "--yesno", question},
  };
}

// Tries the dialogs in order and takes the first that gives an exit status. An empty result means
// nobody could be asked, which the caller reports differently from a refusal.
std::optional<bool> askAtDesktop(const std::vector<std::vector<std::string>>& dialogs,
                                 const ProgramRunner& run) {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // A display variable that is set but empty counts as no desktop, the same as an unset one.
  if ((x11 == nullptr || *x11 == '\0') && (wayland == nullptr || *wayland == '\0')) {
    return std::nullopt;
  }
  for (const std::vector<std::string>& command : dialogs) {
    if (::access(command[0].c_str(), X_OK) != 0) continue;
    std::optional<int> status = run(command);
    // Without a status this dialog settled nothing, so the next one is tried.
    if (!status) continue;
    // 0 is yes and 1 is no in both; anything else (the dialog could not show, or was killed)
    // is no answer, and no answer is not a yes.
    if (*status == 0 || *status == 1) return *status == 0;
    return false;
  }
  return std::nullopt;
}

int handleSwitchURL(std::string_view url, const SwitchContext& context, std::ostream& err) {
  std::optional<SwitchAction> action = parseSwitchURL(url);
  if (!action) {
    err << "vantle-app: not a URL this app opens: " << url
        << " (vantle://mcp/start or vantle://mcp/stop)\n";
    return 64;
  }
  bool enable = *action == SwitchAction::start;
  if (enable) {
    // Only a true boolean counts: anything else in the file is not an earlier yes.
    nlohmann::json enabled = readPreferencesOrDefaults(context.preferencesFile)["mcpEnabled"];
    // The type is checked first because get<bool> throws on other types; a stored string "true"
    // therefore leads to the question.
    bool already = enabled.is_boolean() && enabled.get<bool>();
    if (!already) {
      // With no ask callback set, a start that needs consent ends as unanswered, never as allowed.
      std::optional<bool> answer = context.ask ? context.ask(kStartQuestion) : std::nullopt;
      if (!answer) {
        err << "vantle-app: nobody could be asked to allow agent changes (no desktop, or no "
               "zenity or kdialog); nothing changed. To allow them yourself, set \"mcpEnabled\": "
               "true in "
            << context.preferencesFile << "\n";
        return 1;
      }
      if (!*answer) {
        err << "vantle-app: agent changes were not allowed; nothing changed\n";
        return 1;
      }
    }
  }
  // The edit returns an empty optional, so it raises no objection of its own, and a refusal here
  // comes from changePreferences.
  auto refusal = changePreferences(context.preferencesFile, [&](nlohmann::json& preferences) {
    preferences["mcpEnabled"] = enable;
    return std::optional<std::string>();
  });
  if (refusal) {
    err << "vantle-app: " << *refusal << "\n";
    return 1;
  }
  if (context.refreshCard) context.refreshCard();
  return 0;
}

}  // namespace vantle::app
