// What `vantle-events current` and `vantle-events list` print: the history as JSON lines.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace vantle::events {

// One line {"uuid": TEXT, "eventId": N}: "" and 0 when `historyFolder` holds no history.
void printCurrent(const std::string& historyFolder, std::ostream& out);

// One line {"id": N, "path": TEXT, "flags": N} for each event after `since`, in ID order;
// nothing when there is no history. A path is bytes and need not be UTF-8: each byte that is
// not part of valid UTF-8 comes out as U+FFFD, so every line is valid JSON.
void printEvents(const std::string& historyFolder, uint64_t since, std::ostream& out);

}  // namespace vantle::events
