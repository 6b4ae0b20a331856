// The macs requests: the other computers whose indexes the app searches, listed, found on the
// local network, added, removed and switched.
#include <algorithm>
#include <iterator>

#include "app/answers/answers.hpp"
#include "app/drives/other_macs.hpp"
#include "app/fileserver/pairing_link.hpp"
#include "app/fileserver/peer_client.hpp"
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
    json record = computerJson(computer);
    if (auto reached = lastSearchReached(computer.name)) record["lastSearchReached"] = *reached;
    payload.push_back(record);
    if (!status.empty()) status.push_back('\n');
    status.append(computerLine(computer));
    if (auto reached = lastSearchReached(computer.name)) {
      status.append(*reached ? "; the last search reached it"
                             : "; the last search did not reach it");
    }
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

// How long pairing waits for the other computer's answer, and how long a remove waits to tell it.
constexpr double kPairingSeconds = 20;
constexpr double kUnpairSeconds = 2;
// The person at the other computer has a minute to answer; the tool waits 90 seconds for add.
constexpr double kPromptWaitSeconds = 75;

// Keeps the secret of a pairing's answer and the computer, with the fingerprint, in the
// preferences; the answer that says so, or the failure. The secret never reaches an answer.
link::VantleResponse keepPairing(AppContext& app, const std::string& text, const std::string& host,
                                 const std::string& fingerprint, const fileserver::PeerReply& reply,
                                 const std::string& how) {
  json body = reply.json();
  if (reply.status != 200) {
    std::string why = body.contains("error") && body["error"].is_string()
                          ? body["error"].get<std::string>()
                          : "status " + std::to_string(reply.status);
    return failure(host + " refused the pairing: " + printable(why));
  }
  auto secret = body.find("secret");
  if (secret == body.end() || !secret->is_string() || secret->get<std::string>().empty()) {
    return failure(host + " answered the pairing without a secret");
  }
  if (!fileserver::keepSecret(app.peerSecretsFolder, host, secret->get<std::string>())) {
    return failure("Could not keep the pairing's secret in " + app.peerSecretsFolder);
  }
  OtherComputer added;
  auto refusal = changePreferences(app.preferencesFile, [&](json& stored) {
    auto result = addComputer(stored, text, fingerprint);
    if (auto* reason = std::get_if<std::string>(&result)) return std::optional(*reason);
    added = std::get<OtherComputer>(result);
    return std::optional<std::string>();
  });
  if (refusal) {
    fileserver::forgetSecret(app.peerSecretsFolder, host);
    return failure(*refusal);
  }
  link::VantleResponse response;
  std::string serverName =
      body.contains("name") && body["name"].is_string() ? body["name"].get<std::string>() : host;
  response.status = "Added " + added.name + ", paired with its file server (\"" +
                    printable(serverName) + "\", certificate " + fingerprint + how + ")";
  response.payload = dumped(computerJson(added));
  return response;
}

// Pairs with the computer of a file server's pairing link: its certificate pinned to the link's
// fingerprint, and the token spent for a secret.
link::VantleResponse pairByLink(AppContext& app, const std::string& text,
                                const fileserver::PairingLink& link) {
  if (auto existing = findComputer(readPreferencesOrDefaults(app.preferencesFile), link.host)) {
    return failure("\"" + existing->name + "\" is added already");
  }
  fileserver::PeerClient client({link.host, link.port, link.fingerprint}, "", kPairingSeconds);
  fileserver::PeerReply reply = client.postJson("/pair/" + link.token, {{"name", app.hostName}});
  if (reply.status == 0) return failure(reply.failure);
  return keepPairing(app, text, link.host, link.fingerprint, reply, "");
}

// Asks the computer at a host name to pair: the person there is asked to allow it. Its
// certificate is taken on first use, pinned, and named in the answer for the user to compare.
// A computer whose file server cannot be reached at all is added unpaired, as it is named.
std::optional<link::VantleResponse> pairByName(AppContext& app, const std::string& text) {
  auto read = computerToAdd(text);
  auto* computer = std::get_if<OtherComputer>(&read);
  if (!computer) return std::nullopt;
  if (findComputer(readPreferencesOrDefaults(app.preferencesFile), computer->name)) {
    return std::nullopt;
  }
  fileserver::PeerClient client(
      {computer->address, computer->port.value_or(fileserver::kDefaultPort), ""}, "",
      kPromptWaitSeconds);
  fileserver::PeerReply reply = client.postJson("/pair-request", {{"name", app.hostName}});
  if (reply.status == 0) return std::nullopt;
  return keepPairing(app, text, computer->name, reply.seenFingerprint, reply,
                     ", first seen now: compare it with the one that computer's settings show");
}

// Tells a paired computer to forget this one, as far as it can be reached in a moment, and
// forgets the secret here either way.
void unpair(AppContext& app, const OtherComputer& computer) {
  auto secret = fileserver::keptSecret(app.peerSecretsFolder, computer.name);
  if (secret && computer.fingerprint) {
    fileserver::PeerClient client(
        {computer.address, computer.port.value_or(fileserver::kDefaultPort), *computer.fingerprint},
        *secret, kUnpairSeconds);
    client.remove("/pair");
  }
  fileserver::forgetSecret(app.peerSecretsFolder, computer.name);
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
  if (action == "add") {
    if (auto link = fileserver::parsePairingLink(name)) return pairByLink(app, name, *link);
    if (auto paired = pairByName(app, name)) return *paired;
  }
  OtherComputer changed;
  auto refusal = changePreferences(app.preferencesFile, [&](json& preferences) {
    auto result = action == "add" ? addComputer(preferences, name)
                                  : changeComputer(preferences, action, name);
    if (auto* reason = std::get_if<std::string>(&result)) return std::optional(*reason);
    changed = std::get<OtherComputer>(result);
    return std::optional<std::string>();
  });
  if (refusal) return failure(*refusal);
  if (action == "remove") unpair(app, changed);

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
