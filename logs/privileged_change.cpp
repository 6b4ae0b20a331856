// The `vantle_debug_logs` tool's change: `pkexec vantle-log config ...`, so the desktop asks for
// an administrator password in its own dialog. Nobody is at a terminal, and the MCP server's
// standard input and output are its protocol stream, so the child gets the null device as input
// and its output is collected, not shared.
#include "logs/privileged_change.hpp"

#include "logs/log_settings.hpp"
#include "logs/log_tool.hpp"
#include "logs/spawn.hpp"
#include "platform/text_file.hpp"

namespace vantle::logs {
namespace {

// pkexec's status when the user dismissed the password dialog. (127 is a refusal or a failed
// authentication, reported with pkexec's own error text.)
constexpr int kDialogDismissed = 126;

std::string trimmed(std::string_view text) {
  constexpr std::string_view kBlank = " \t\n\r\v\f";
  const size_t first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return "";
  return std::string(text.substr(first, text.find_last_not_of(kBlank) - first + 1));
}

// What the child wrote, when it is UTF-8 text; nothing otherwise.
std::string_view textOf(const std::string& bytes) {
  return platform::isValidUtf8(bytes) ? std::string_view(bytes) : std::string_view();
}

// Each line end, CR LF or a lone CR, as one LF.
std::string withLineFeeds(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      result += text[i];
    } else if (i + 1 == text.size() || text[i + 1] != '\n') {
      result += '\n';
    }
  }
  return result;
}

}  // namespace

std::string changeLogsPrivileged(const std::string& actionWord) {
  const std::optional<LogAction> action = parseLogAction(actionWord);
  if (!action) throw LogChangeError(kBadActionText);

  CapturedRun run;
  try {
    const LogPrograms programs = logPrograms();
    std::vector<std::string> argv{programs.pkexec, programs.logTool};
    for (std::string& argument : logConfigArguments(*action)) argv.push_back(std::move(argument));
    run = spawnCapturing(argv);
  } catch (const SpawnError& error) {
    throw LogChangeError(kChangeFailedPrefix + error.description());
  }

  if (run.status == 0) {
    if (*action == LogAction::status) return trimmed(withLineFeeds(textOf(run.out)));
    return successText(*action);
  }
  if (run.status == kDialogDismissed) throw LogChangeError(kCancelledText);
  const std::string errorText = trimmed(textOf(run.err));
  throw LogChangeError(kChangeFailedPrefix +
                       (errorText.empty() ? exitedText("pkexec", run.status) : errorText));
}

}  // namespace vantle::logs
