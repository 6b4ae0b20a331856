// What a change of Vantle's debug-log settings consists of, shared by `vantle logs persist` and
// the `vantle_debug_logs` MCP tool: the subsystem, the arguments of the log-configuration tool for
// each action, and every message either front end shows about it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle::logs {

// The log subsystem whose settings both front ends change.
inline constexpr const char* kSubsystem = "com.quietforge.Vantle";

enum class LogAction { on, off, status };

// The action a word names: "on", "off" or "status", nothing else.
std::optional<LogAction> parseLogAction(std::string_view word);

// The arguments that follow the log tool's path for `action`.
std::vector<std::string> logConfigArguments(LogAction action);

// The messages. Where a failure ends with a reason, it is kChangeFailedPrefix and the reason.
inline constexpr const char* kKeptText =
    "Debug logs for Vantle are kept now. Read them with:\n"
    "    log show --debug --info --last 1h --predicate 'subsystem BEGINSWITH "
    "\"com.quietforge.Vantle\"'";
inline constexpr const char* kDefaultRestoredText =
    "Debug logs for Vantle are back to the macOS default";
inline constexpr const char* kChangeFailedPrefix = "Could not change the log settings: ";
inline constexpr const char* kCancelledText =
    "The user cancelled the administrator password dialog. Nothing changed.";
inline constexpr const char* kBadActionText = "action must be on, off or status";
// What the password dialog asks. pkexec takes no prompt from its caller: the dialog shows the
// message of the polkit action installed for the log tool, which carries these words.
inline constexpr const char* kKeepPrompt = "Vantle wants to keep its debug logs on disk.";
inline constexpr const char* kChangePrompt = "Vantle wants to change how its debug logs are kept.";

// What a successful change reports: kKeptText for on, kDefaultRestoredText for off, nothing for
// status (the log tool prints the current mode itself).
std::string successText(LogAction action);
// "sudo exited with status 3": the reason given when a program ended with a status other than 0
// and said nothing the caller could pass on.
std::string exitedText(std::string_view program, int status);

// `text` ready to stand as one word on a /bin/sh command line: unchanged when it holds only
// Unicode letters and digits and - _ . / : , = @ % +, otherwise in single quotes with each single
// quote inside written as '\''. For showing a command line to a person; the programs themselves
// are run with argument vectors, never through a shell.
std::string shellQuote(std::string_view text);
// Each argument through shellQuote, joined by single spaces.
std::string shellCommandLine(const std::vector<std::string>& arguments);

}  // namespace vantle::logs
