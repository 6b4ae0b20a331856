// `vantle-log`, the log-configuration tool: sets, resets and shows a subsystem's log mode (see
// platform/log_mode.hpp), which root alone may change, and shows the subsystem's messages from
// the journal. `vantle logs persist` runs it through sudo.
//
//   vantle-log config --subsystem NAME --mode level:debug,persist:debug
//   vantle-log config --subsystem NAME --reset
//   vantle-log config --status --subsystem NAME
//   vantle-log show [--subsystem NAME] [--last TIME] [--follow]
#pragma once

#include <iosfwd>
#include <string>
#include <variant>
#include <vector>

#include "platform/log_mode.hpp"

namespace vantle::logs {

struct LogModeCommand {
  enum class Verb { setMode, reset, status, show, help };
  Verb verb = Verb::help;
  std::string subsystem;
  platform::LogMode mode;  // setMode
  std::string last;        // show: how far back, in journalctl's words ("1h", "30min")
  bool follow = false;     // show
  bool operator==(const LogModeCommand&) const = default;
};

// The usage text, shown with every mistake in the words.
std::string logModeUsage();

// The words after the program name as a command, or the text of what is wrong with them.
std::variant<LogModeCommand, std::string> parseLogModeCommand(
    const std::vector<std::string>& words);

// Where the modes are kept, and whether the caller may change them.
struct LogModeContext {
  std::string modeFolder = platform::kLogModeFolder;
  bool asRoot = false;
};

// The context of the installed tool: the system's folder, root when the effective user is.
LogModeContext installedLogModeContext();

// Runs a config verb (set, reset, status) and returns the exit status: 0, or 1 with the reason
// on `err` when the caller is not root or the file cannot be written.
int runLogConfig(const LogModeCommand& command, const LogModeContext& context, std::ostream& out,
                 std::ostream& err);

// The journalctl command line that `show` runs: the subsystem's messages, debug ones included.
std::vector<std::string> journalShowArguments(const LogModeCommand& command);

// The whole program: parses the words, runs the verb, returns the exit status (64 for a usage
// error). `show` replaces the process with journalctl.
int runVantleLog(int argc, char** argv, const LogModeContext& context);

}  // namespace vantle::logs
