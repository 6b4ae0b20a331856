// `vantle-events`: the recorder of the file event history and its two readers, as a program.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace vantle::events {

struct EventsCommand {
  enum class Verb { record, current, list, help };
  Verb verb = Verb::help;
  std::vector<std::string> folders;  // record: as given, empty for the home folder
  uint64_t since = 0;                // list
  bool operator==(const EventsCommand&) const = default;
};

// The words after the program name as a command, or the text of what is wrong with them.
std::variant<EventsCommand, std::string> parseEventsCommand(const std::vector<std::string>& words);

extern const char* const kEventsUsage;

// The whole program: parses the words, runs the verb, returns the exit status (64 for a usage
// error). `record` runs until SIGINT or SIGTERM.
int runEvents(int argc, char** argv);

}  // namespace vantle::events
