// `vantle-log`, the log-configuration tool.
#include "logs/log_mode_program.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "logs/log_settings.hpp"
#include "platform/atomic_file.hpp"
#include "platform/standard_streams.hpp"

namespace vantle::logs {

namespace {

// Turns the words of a command line into a LogModeCommand, or into a text saying what is wrong,
// and then carries the command out. runVantleLog wraps runLogCommandLine, which prints the help
// itself, gives the config verbs to runLogConfig and, for show, replaces the process with
// journalctl. Parsing comes before the root check in runLogConfig, so a mistake in the words is
// reported before a lack of rights. A set mode is kept in a file named by the subsystem, and reset
// removes that file.
constexpr const char* kJournalctlPath = "/usr/bin/journalctl";

// Reads "--name value" and "--name=value" alike; `at` moves past what was read.
bool optionValue(const std::vector<std::string>& words, size_t& at, const std::string& name,
                 std::string& value) {
  const std::string& word = words[at];
  if (word == name) {
    // `at` stays on the option here, so the caller's later branch can answer "needs a value"
    // instead of "unknown argument".
    if (at + 1 >= words.size()) return false;
    value = words[++at];
    return true;
  }
  if (word.rfind(name + "=", 0) == 0) {
    // For the name "--mode", the word "--mode=level:info" yields "level:info". "--mode=" yields an
    // empty value and still counts as read, leaving the caller to reject it.
    value = word.substr(name.size() + 1);
    return true;
  }
  return false;
}

// Options may come in any order, and a repeated --subsystem keeps the last value. Checks that need
// the whole line wait until the loop is done, so an unknown argument is reported before a missing
// subsystem.
std::variant<LogModeCommand, std::string> parseConfig(const std::vector<std::string>& words) {
  LogModeCommand command;
  std::string modeText;
  bool haveSubsystem = false;
  bool haveMode = false;
  int actions = 0;
  for (size_t at = 1; at < words.size(); ++at) {
    const std::string& word = words[at];
    if (optionValue(words, at, "--subsystem", command.subsystem)) {
      haveSubsystem = true;
    } else if (optionValue(words, at, "--mode", modeText)) {
      haveMode = true;
      command.verb = LogModeCommand::Verb::setMode;
      ++actions;
    } else if (word == "--reset") {
      command.verb = LogModeCommand::Verb::reset;
      ++actions;
    } else if (word == "--status") {
      command.verb = LogModeCommand::Verb::status;
      ++actions;
    } else if (word == "--subsystem" || word == "--mode") {
      return word + " needs a value";
    } else {
      return "unknown argument: " + word;
    }
  }
  if (!haveSubsystem) return std::string("config needs --subsystem");
  // The name goes into the path of the mode file, so it is checked before runLogConfig builds that
  // path.
  if (!platform::isValidSubsystemName(command.subsystem)) {
    return "not a subsystem name: " + command.subsystem;
  }
  // Each action overwrites the verb, so the count is what stops the last one from silently
  // winning. --mode with --reset makes 2 and no action makes 0; both are refused, as is the same
  // action given twice.
  if (actions != 1) return std::string("config needs one of --mode, --reset and --status");
  if (haveMode) {
    auto mode = platform::parseLogMode(modeText);
    if (!mode) return "not a mode: " + modeText;
    command.mode = *mode;
  }
  return command;
}

// The defaults go in first and options overwrite them, so a bare `show` means kSubsystem over the
// last hour.
std::variant<LogModeCommand, std::string> parseShow(const std::vector<std::string>& words) {
  LogModeCommand command;
  command.verb = LogModeCommand::Verb::show;
  command.subsystem = kSubsystem;
  command.last = "1h";
  for (size_t at = 1; at < words.size(); ++at) {
    const std::string& word = words[at];
    if (optionValue(words, at, "--subsystem", command.subsystem)) continue;
    if (optionValue(words, at, "--last", command.last)) continue;
    if (word == "--follow" || word == "-f") {
      command.follow = true;
    } else if (word == "--subsystem" || word == "--last") {
      return word + " needs a value";
    } else {
      return "unknown argument: " + word;
    }
  }
  if (!platform::isValidSubsystemName(command.subsystem)) {
    return "not a subsystem name: " + command.subsystem;
  }
  // journalctl reads the time itself; it must not be taken for an option of its own.
  if (command.last.empty() || command.last[0] == '-') return "not a time: " + command.last;
  return command;
}

}  // namespace

std::string logModeUsage() {
  return std::string(
             "usage: vantle-log config --subsystem NAME --mode level:LEVEL[,persist:LEVEL]\n"
             "       vantle-log config --subsystem NAME --reset\n"
             "       vantle-log config --status --subsystem NAME\n"
             "       vantle-log show [--subsystem NAME] [--last TIME] [--follow]\n"
             "LEVEL is off, default, info or debug; NAME is made of letters, digits, '.', '_' "
             "and '-'.\n"
             "show's TIME is journalctl's: 1h, 30min, 2d (default 1h); NAME defaults to ") +
         kSubsystem + ".\n";
}

std::variant<LogModeCommand, std::string> parseLogModeCommand(
    const std::vector<std::string>& words) {
  if (words.empty()) return std::string("no command given");
  if (words[0] == "config") return parseConfig(words);
  if (words[0] == "show") return parseShow(words);
  if (words[0] == "--help" || words[0] == "-h" || words[0] == "help") {
    // Help counts only when it stands alone: "help config" falls through and is reported as an
    // unknown command. The default LogModeCommand already carries the help verb.
    if (words.size() == 1) return LogModeCommand{};
  }
  return "unknown command: " + words[0];
}

LogModeContext installedLogModeContext() { return {platform::kLogModeFolder, ::geteuid() == 0}; }

int runLogConfig(const LogModeCommand& command, const LogModeContext& context, std::ostream& out,
                 std::ostream& err) {
  const std::string file = platform::logModeFile(context.modeFolder, command.subsystem);
  // Answered before the root check, so any user may ask. When readLogMode finds no mode, the text
  // describes the default.
  if (command.verb == LogModeCommand::Verb::status) {
    auto mode = platform::readLogMode(context.modeFolder, command.subsystem);
    out << "Mode for '" << command.subsystem << "': "
        << (mode ? platform::logModeText(*mode) : "default (info and above kept, debug dropped)")
        << "\n";
    return 0;
  }
  if (!context.asRoot) {
    err << "vantle-log: only root may change the log mode (run it with sudo)\n";
    return 1;
  }
  if (command.verb == LogModeCommand::Verb::reset) {
    // ENOENT means there was no mode file, which is the state reset aims for, so a second reset
    // succeeds as well.
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
      err << "vantle-log: cannot remove " << file << ": " << std::strerror(errno) << "\n";
      return 1;
    }
    return 0;
  }
  // Everyone's programs read the mode, so the folders and the file are readable by all.
  int error = platform::makeFolders(context.modeFolder, 0755);
  // The file is written only once its folder is in place. Either step leaves its error number in
  // `error`, so one message below serves both.
  if (error == 0) {
    error = platform::writeFileAtomically(file, platform::logModeText(command.mode) + "\n", 0644);
  }
  if (error != 0) {
    err << "vantle-log: cannot write " << file << ": " << std::strerror(error) << "\n";
    return 1;
  }
  return 0;
}

std::vector<std::string> journalShowArguments(const LogModeCommand& command) {
  // The minus sign makes the time relative to now: "1h" becomes --since=-1h, one hour back.
  std::vector<std::string> arguments{kJournalctlPath, "--no-pager", "--output=short-precise",
                                     "--since=-" + command.last};
  if (command.follow) arguments.push_back("--follow");
  // journalctl requires matches on different fields to hold together, so an entry must carry both
  // this identifier and this exact subsystem.
  arguments.push_back("SYSLOG_IDENTIFIER=vantle");
  arguments.push_back("VANTLE_SUBSYSTEM=" + command.subsystem);
  return arguments;
}

namespace {

int runLogCommandLine(int argc, char** argv, const LogModeContext& context) {
  // Skips the program name. With an argc of 0 the start stays at argv, which gives an empty list
  // and not a range that begins past its end.
  std::vector<std::string> words(argv + std::min(argc, 1), argv + argc);
  auto parsed = parseLogModeCommand(words);
  if (auto* problem = std::get_if<std::string>(&parsed)) {
    std::cerr << "vantle-log: " << *problem << "\n" << logModeUsage();
    return 64;
  }
  const LogModeCommand& command = std::get<LogModeCommand>(parsed);
  switch (command.verb) {
    case LogModeCommand::Verb::help:
      std::cout << logModeUsage();
      return 0;
    case LogModeCommand::Verb::show: {
      std::vector<std::string> arguments = journalShowArguments(command);
      // execv wants a null-terminated array of char pointers. These point into `arguments`, which
      // must stay alive and unchanged until the call.
      std::vector<char*> vector;
      for (std::string& argument : arguments) vector.push_back(argument.data());
      vector.push_back(nullptr);
      ::execv(vector[0], vector.data());
      // execv returns only when it fails, so `errno` here tells why journalctl did not start.
      std::cerr << "vantle-log: could not run " << vector[0] << ": " << std::strerror(errno)
                << "\n";
      return 1;
    }
    default:
      return runLogConfig(command, context, std::cout, std::cerr);
  }
}

}  // namespace

int runVantleLog(int argc, char** argv, const LogModeContext& context) {
  return platform::runWithStandardStreams("vantle-log",
                                          [&] { return runLogCommandLine(argc, argv, context); });
}

}  // namespace vantle::logs
