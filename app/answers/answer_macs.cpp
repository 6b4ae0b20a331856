// The macs requests: the other computers whose indexes the app searches, listed, found on the
// local network, added, removed and switched.
#include <algorithm>
#include <iterator>

#include "app/answers/answers.hpp"
#include "app/drives/other_macs.hpp"
#include "app/preferences/preferences_file.hpp"

namespace vantle::app {
namespace {

using nlohmann::json;

constexpr const char* kAvahiBrowse = "/usr/bin/avahi-browse";
// The tool waits 20 seconds for a discovery; the browse gets 10 of them, so that an answer with
// what was found is always back in time.
constexpr double kBrowseSeconds = 10;

std::string dumped(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string computerLine(const OtherComputer& computer) {
  std::string line = computer.name;
  if (computer.address != computer.name || computer.port) {
    line.append(" at ").append(computer.address);
    if (computer.port) line.append(":").append(std::to_string(*computer.port));
  }
  line.append(": ");
  if (!computer.enabled) return line.append("not searched");
  return line.append(computer.everySearch ? "searched in every search"
                                          : "searched when picked in the filter");
}

// Service names come from anyone on the network: no control characters reach the status line.
std::string printable(std::string text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return text;
}

link::VantleResponse listAnswer(const json& preferences) {
  json payload = json::array();
  std::string status;
  for (const OtherComputer& computer : otherComputers(preferences)) {
    payload.push_back(computerJson(computer));
    if (!status.empty()) status.push_back('\n');
    status.append(computerLine(computer));
  }
  link::VantleResponse response;
  response.status = status.empty() ? "No other computers added" : status;
  response.payload = dumped({{"macs", payload}});
  return response;
}

link::VantleResponse discoverAnswer(const json& preferences) {
  json payload = json::array();
  std::string status;
  for (const FoundComputer& found : discoverComputers(kAvahiBrowse, kBrowseSeconds)) {
    bool isAdded = findComputer(preferences, found.host).has_value();
    payload.push_back({{"name", found.host},
                       {"service", found.service},
                       {"address", found.address},
                       {"port", found.port},
                       {"added", isAdded}});
    if (!status.empty()) status.push_back('\n');
    status.append(found.host)
        .append(" (\"")
        .append(printable(found.service))
        .append("\", ")
        .append(found.address)
        .append(" port ")
        .append(std::to_string(found.port))
        .append(isAdded ? ", added)" : ")");
  }
  link::VantleResponse response;
  response.status = status.empty() ? "No other computers found on the local network" : status;
  response.payload = dumped({{"found", payload}});
  return response;
}

}  // namespace

link::VantleResponse answerMacs(AppContext& app, const link::VantleRequest& request) {
  const std::string action = request.action.value_or("list");
  if (action == "list") return listAnswer(readPreferencesOrDefaults(app.preferencesFile));
  if (action == "discover") return discoverAnswer(readPreferencesOrDefaults(app.preferencesFile));
  // Asked by `vantle-app --pairing-link`; the command line offers no such action.
  if (action == "pairing-link") {
    return app.pairingLink ? app.pairingLink() : failure("File server is off");
  }

  static const char* const kChanges[] = {"add",     "remove",       "enable",
                                         "disable", "every-search", "filter-only"};
  if (std::find(std::begin(kChanges), std::end(kChanges), action) == std::end(kChanges)) {
    return failure("Unknown macs action \"" + action +
                   "\": use list, discover, add, remove, enable, disable, every-search or "
                   "filter-only");
  }
  if (!request.value || request.value->empty()) {
    return failure(action + " needs a computer's name");
  }
  const std::string& name = *request.value;
  OtherComputer changed;
  auto refusal = changePreferences(app.preferencesFile, [&](json& preferences) {
    auto result = action == "add" ? addComputer(preferences, name)
                                  : changeComputer(preferences, action, name);
    if (auto* reason = std::get_if<std::string>(&result)) return std::optional(*reason);
    changed = std::get<OtherComputer>(result);
    return std::optional<std::string>();
  });
  if (refusal) return failure(*refusal);

  link::VantleResponse response;
  if (action == "add") {
    response.status = "Added " + changed.name;
  } else if (action == "remove") {
    response.status = "Removed " + changed.name;
  } else {
    response.status = computerLine(changed);
  }
  response.payload = dumped(computerJson(changed));
  return response;
}

}  // namespace vantle::app
