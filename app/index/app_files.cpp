// The files the app keeps for others, and the preferences it reads.
#include "app/index/app_files.hpp"

#include <nlohmann/json.hpp>

#include "link/json_fields.hpp"
#include "platform/quiet_process.hpp"
#include "platform/text_file.hpp"

namespace vantle::app {
namespace {

using nlohmann::json;

using link::json_fields::textList;

}  // namespace

// Turns the app's state into JSON for other programs, and reads back what they and the user
// supply. Input is handled leniently: when the recorder or the preferences file gives nothing
// usable, the caller gets a default value and no error. The functions share no state, and the
// writing ones only build text, so putting it in a file is up to the caller.
HistoryPosition currentHistoryPosition(const std::string& programFolder) {
  HistoryPosition position;
  // The recorder answers at once; a hung one must not hold the app's start or stop for long.
  auto run = platform::outputWithin({programFolder + "/vantle-events", "current"}, 10);
  if (!run || run->killed || run->exitStatus != 0) return position;
  // With exceptions off, malformed output gives a discarded value, which is not an object either,
  // so the next test covers both.
  json reply = json::parse(run->output, nullptr, false);
  if (!reply.is_object()) return position;
  if (auto uuid = reply.find("uuid"); uuid != reply.end() && uuid->is_string()) {
    position.uuid = uuid->get<std::string>();
  }
  // A negative or fractional number is passed over and `eventId` stays 0.
  if (auto id = reply.find("eventId"); id != reply.end() && id->is_number_unsigned()) {
    position.eventId = id->get<uint64_t>();
  }
  return position;
}

std::string indexStateJson(const std::vector<std::string>& scopeNames,
                           const HistoryPosition& position, const std::string& system) {
  json eventIds = json::object();
  // All scopes get the same position, since there is one history for all of them.
  for (const std::string& name : scopeNames) eventIds[name] = position.eventId;
  return link::json_fields::dumpCompact(
      json{{"eventIDs", eventIds}, {"system", system}, {"fseventsUUID", position.uuid}});
}

std::string unwatchedFoldersJson(const std::vector<std::string>& folders) {
  json list = json::array();
  for (const std::string& folder : folders) list.push_back({{"path", folder}});
  return link::json_fields::dumpCompact(json{{"folders", list}});
}

std::string serverCardJson(const std::string& version, const std::string& appPath,
                           const std::string& vantlePath) {
  json card = {
      {"version", version},
      {"displayName", "Vantle"},
      {"description", "Search the files on this computer by name, and look after the index"},
      {"app", {{"path", appPath}}},
      {"transport", {{"type", "stdio"}, {"command", vantlePath}, {"args", {"mcp", "serve"}}}}};
  // Bytes that are not valid UTF-8, as a path may hold, are replaced; the default handler would
  // throw.
  return card.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

AppPreferences readPreferences(const std::string& file) {
  AppPreferences preferences;
  auto text = platform::readOwnFile(file);
  if (!text) return preferences;
  json document = json::parse(*text, nullptr, false);
  if (!document.is_object()) return preferences;
  preferences.scopes = textList(document, "scopes");
  return preferences;
}

}  // namespace vantle::app
