// `vantle-events` as a program: its words, and the verbs run with the real history folder,
// standard streams and signals.
#include "events/events_program.hpp"

#include <signal.h>
#include <sys/signalfd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <iostream>
#include <optional>

#include "events/history_output.hpp"
#include "events/recorder.hpp"
#include "platform/event_history.hpp"
#include "platform/paths.hpp"
#include "platform/standard_streams.hpp"
#include "platform/unique_fd.hpp"

namespace vantle::events {

// Turns the words of the command line into a verb and runs it. runEvents wraps the whole run in
// platform::runWithStandardStreams; inside it, parseEventsCommand yields either a command or the
// text of a problem, without side effects, and runEventsCommandLine acts on the outcome. The verbs
// current and list print from the history folder, while record hands over to runRecorder until
// that returns. This usage text goes to standard output for help and to standard error after a
// problem.
const char* const kEventsUsage =
    "usage: vantle-events record [FOLDER...]\n"
    "       vantle-events current\n"
    "       vantle-events list [--since ID]\n";

namespace {

// Accepts plain decimal digits that fill the whole text and fit in 64 bits. "12x" fails because
// parsing stops before the end, "-1" because an unsigned parse takes no sign, and
// 18446744073709551616 because it is one too large.
std::optional<uint64_t> parseId(std::string_view text) {
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

int record(const std::vector<std::string>& folders) {
  RecordOptions options;
  options.historyFolder = platform::eventHistoryFolder();
  for (const std::string& folder : folders) options.roots.push_back(platform::absolutePath(folder));
  if (options.roots.empty())
    options.roots.push_back(platform::standardizePath(platform::homeFolder()));

  // The signals that end the recorder come through a descriptor, beside the watch's.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Blocking must come before the descriptor is used: an unblocked SIGINT or SIGTERM would take
  // its default action and end the process at once, and nothing would be left to read. Threads
  // started later inherit this mask.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  platform::UniqueFd signalFd(signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK));
  if (!signalFd) {
    std::cerr << "vantle-events: signalfd: " << std::strerror(errno) << "\n";
    return 1;
  }
  // signalFd stays in scope until runRecorder returns, so the descriptor is open for the whole
  // recording.
  return runRecorder(options, std::cout, std::cerr, signalFd.get());
}

}  // namespace

std::variant<EventsCommand, std::string> parseEventsCommand(const std::vector<std::string>& words) {
  if (words.empty()) return std::string("no verb given");
  EventsCommand command;
  const std::string& verb = words[0];
  if (verb == "-h" || verb == "--help" || verb == "help") {
    if (words.size() > 1) return "unexpected argument: " + words[1];
    // No verb is set here, so help relies on the verb that a new EventsCommand starts with.
    return command;
  }
  if (verb == "record") {
    command.verb = EventsCommand::Verb::record;
    bool options = true;
    for (size_t i = 1; i < words.size(); ++i) {
      // Only the first "--" is dropped; after it, words that start with a dash are folders. So
      // "record -- -x --" records "-x" and "--". A lone "-" is a folder even before it, and an
      // empty name is refused on either side.
      if (options && words[i] == "--") {
        options = false;
      } else if (options && words[i].size() > 1 && words[i][0] == '-') {
        return "unknown option: " + words[i];
      } else if (words[i].empty()) {
        return std::string("an empty folder name");
      } else {
        command.folders.push_back(words[i]);
      }
    }
    return command;
  }
  if (verb == "current") {
    command.verb = EventsCommand::Verb::current;
    if (words.size() > 1) return "unexpected argument: " + words[1];
    return command;
  }
  if (verb == "list") {
    command.verb = EventsCommand::Verb::list;
    bool seen = false;
    for (size_t i = 1; i < words.size(); ++i) {
      std::string_view value;
      if (words[i] == "--since") {
        if (i + 1 == words.size()) return std::string("--since needs an event ID");
        // Takes the next word whatever it looks like and steps past it, so the loop does not read
        // it again as an argument.
        value = words[++i];
      } else if (words[i].rfind("--since=", 0) == 0) {
        // "--since=" is 8 characters long, so "--since=42" leaves "42". Nothing after the sign
        // leaves an empty text, which parseId refuses.
        value = std::string_view(words[i]).substr(8);
      } else {
        return "unexpected argument: " + words[i];
      }
      const auto id = parseId(value);
      if (!id) return "not an event ID: " + std::string(value);
      // Checked after the ID is parsed, so a second --since with a malformed ID is reported as
      // malformed, not as a repeat.
      if (seen) return std::string("--since given twice");
      seen = true;
      command.since = *id;
    }
    return command;
  }
  return "unknown verb: " + verb;
}

namespace {

int runEventsCommandLine(int argc, char** argv) {
  // Skips the program name. The min keeps the range valid when argc is 0, where argv + 1 would lie
  // past argv + argc.
  const std::vector<std::string> words(argv + std::min(argc, 1), argv + argc);
  const auto parsed = parseEventsCommand(words);
  if (const auto* problem = std::get_if<std::string>(&parsed)) {
    std::cerr << "vantle-events: " << *problem << "\n" << kEventsUsage;
    // A command line that cannot be parsed ends with 64, which sets it apart from the 1 that
    // record returns when signalfd fails.
    return 64;
  }
  const EventsCommand& command = std::get<EventsCommand>(parsed);
  switch (command.verb) {
    case EventsCommand::Verb::help:
      std::cout << kEventsUsage;
      return 0;
    case EventsCommand::Verb::current:
      printCurrent(platform::eventHistoryFolder(), std::cout);
      return 0;
    case EventsCommand::Verb::list:
      printEvents(platform::eventHistoryFolder(), command.since, std::cout);
      return 0;
    case EventsCommand::Verb::record:
      return record(command.folders);
  }
  // Reached only if verb holds a value outside the cases above, each of which returns.
  return 1;
}

}  // namespace

int runEvents(int argc, char** argv) {
  return platform::runWithStandardStreams("vantle-events",
                                          [&] { return runEventsCommandLine(argc, argv); });
}

}  // namespace vantle::events
