// The history as JSON lines.
#include "events/history_output.hpp"

#include <nlohmann/json.hpp>

#include "platform/event_history.hpp"

namespace vantle::events {

void printCurrent(const std::string& historyFolder, std::ostream& out) {
  const platform::HistoryPosition position = platform::readHistoryPosition(historyFolder);
  // ordered_json keeps the order of insertion, so "uuid" comes out first; plain json would sort
  // the keys and put "eventId" before it.
  nlohmann::ordered_json line;
  line["uuid"] = position.uuid;
  line["eventId"] = position.lastEventId;
  out << line.dump() << "\n";
}

void printEvents(const std::string& historyFolder, uint64_t since, std::ostream& out) {
  std::string text;
  platform::readHistory(historyFolder, since, [&](std::span<const platform::HistoryEvent> batch) {
    text.clear();
    for (const platform::HistoryEvent& event : batch) {
      text += "{\"id\":";
      text += std::to_string(event.id);
      text += ",\"path\":";
      // dump() adds the quotes and escapes. By default it throws on bytes that are not UTF-8, so
      // the replace handler is what lets such a path through.
      text += nlohmann::json(std::string(event.path))
                  .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      text += ",\"flags\":";
      text += std::to_string(event.flags);
      text += "}\n";
    }
    out << text;
    // A stream that has failed gives false here.
    return static_cast<bool>(out);
  });
  out.flush();
}

}  // namespace vantle::events
