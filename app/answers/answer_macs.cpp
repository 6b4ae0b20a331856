// The macs requests: the other computers whose indexes the app searches, listed, found on the
// local network and the tailnet, added, removed and switched.
#include <algorithm>
#include <future>
#include <iterator>
#include <map>

#include "app/answers/answers.hpp"
#include "app/drives/file_server_service.hpp"
#include "app/drives/other_macs.hpp"
#include "app/drives/tailnet_peers.hpp"
#include "app/fileserver/pairing_link.hpp"
#include "app/fileserver/peer_client.hpp"
#include "app/preferences/preferences_file.hpp"
#include "link/ascii_case.hpp"
#include "platform/service_discovery.hpp"
#include "platform/utf8.hpp"

namespace vantle::app {
namespace {

using nlohmann::json;

// The tool waits 20 seconds for a discovery. The local network is browsed for 4 of them (Avahi
// has answered from its cache and the network within one or two) while the tailnet is asked at
// the same time: its status within 3, each File server within 2 to connect and 2 to answer.
constexpr double kBrowseSeconds = 4;
constexpr double kTailnetSeconds = 3;
constexpr double kProbeSeconds = 2;
constexpr const char* kLocalNetwork = "local network";
constexpr const char* kTailnet = "tailnet";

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

int fileServerPort(const json& preferences) {
  auto port = preferences.find("fileServerPort");
  if (port != preferences.end() && port->is_number_integer() && *port >= 1 && *port <= 65535) {
    return port->get<int>();
  }
  return fileserver::kDefaultPort;
}

// One computer, found on the local network, the tailnet or both.
struct Discovered {
  std::string
      name;  // what `add` takes: its tailnet name when it has one, which reaches it anywhere
  std::string address;
  int port = 0;
  std::string service;     // its instance name on the local network, or ""
  std::string serverName;  // the name its File server gave on the tailnet, or ""
  std::vector<std::string> foundOn;
  std::vector<std::string> names;  // every name and address it was found under
};

// A computer's own name, whatever network it was found on: the first label of its host name
// ("studio" of studio.local and of studio.tail1.ts.net), in lower case.
std::string computerKey(std::string_view host) {
  return link::asciiLowered(std::string(host.substr(0, host.find('.'))));
}

void addLocal(std::map<std::string, Discovered>& computers,
              const std::vector<platform::FoundService>& services, const std::string& own) {
  for (const platform::FoundService& service : services) {
    if (!own.empty() && service.name == own) continue;  // this computer's own File server
    // Only a File server of this version is offered as one; the host name is what `add` stores.
    bool current = std::find(service.txt.begin(), service.txt.end(), kFileServerVersionText) !=
                   service.txt.end();
    if (!current || !isPlainHostName(service.host) || service.port <= 0) continue;
    Discovered& computer = computers[computerKey(service.host)];
    if (!computer.foundOn.empty()) continue;  // the same computer under a second instance name
    computer.name = service.host;
    computer.address = service.address;
    computer.port = service.port;
    computer.service = withoutControlCharacters(platform::validUtf8(service.name));
    computer.foundOn.push_back(kLocalNetwork);
    computer.names = {service.host, service.address};
  }
}

void addTailnet(std::map<std::string, Discovered>& computers,
                const std::vector<TailnetComputer>& found) {
  for (const TailnetComputer& tailnet : found) {
    const TailnetPeer& peer = tailnet.peer;
    const std::string& name = peer.dnsName.empty() ? peer.hostName : peer.dnsName;
    Discovered& computer = computers[computerKey(name)];
    if (std::find(computer.foundOn.begin(), computer.foundOn.end(), kTailnet) !=
        computer.foundOn.end()) {
      continue;
    }
    computer.name = name;
    computer.address = tailnet.address;
    computer.port = tailnet.port;
    computer.serverName = tailnet.serverName;
    computer.foundOn.push_back(kTailnet);
    for (const std::string* also : {&peer.dnsName, &peer.hostName, &tailnet.address}) {
      if (!also->empty()) computer.names.push_back(*also);
    }
  }
}

bool isAdded(const json& preferences, const Discovered& computer) {
  return std::any_of(computer.names.begin(), computer.names.end(), [&](const std::string& name) {
    return findComputer(preferences, name).has_value();
  });
}

std::string joined(const std::vector<std::string>& parts, const char* between) {
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) text.append(between);
    text.append(part);
  }
  return text;
}

link::VantleResponse discoverAnswer(AppContext& app, const json& preferences) {
  auto local = std::async(std::launch::async, [] {
    return platform::browseServices(kFileServerServiceType, kBrowseSeconds);
  });
  TailnetSearch tailnet = findTailnetFileServers(app.tailscaleCommand, fileServerPort(preferences),
                                                 kTailnetSeconds, kProbeSeconds);
  platform::BrowseResult browsed = local.get();

  std::map<std::string, Discovered> computers;
  addLocal(computers, browsed.services, app.ownServiceName());
  addTailnet(computers, tailnet.computers);

  json payload = json::array();
  std::vector<std::string> lines;
  for (const auto& [key, computer] : computers) {
    bool added = isAdded(preferences, computer);
    json row = {{"name", computer.name},
                {"address", computer.address},
                {"port", computer.port},
                {"foundOn", computer.foundOn},
                {"added", added}};
    if (!computer.service.empty()) row["service"] = computer.service;
    if (!computer.serverName.empty()) row["serverName"] = computer.serverName;
    payload.push_back(row);
    std::string line = computer.name + " (" + computer.address + " port " +
                       std::to_string(computer.port) + ", " + joined(computer.foundOn, " and ");
    if (!computer.service.empty()) line.append(", \"").append(computer.service).append("\"");
    lines.push_back(line.append(added ? ", added)" : ")"));
  }
  if (lines.empty())
    lines.push_back("No other computers found on the local network or the tailnet");

  json notSearched = json::object();
  if (!browsed.problem.empty()) {
    notSearched[kLocalNetwork] = browsed.problem;
    lines.push_back("The local network was not searched: " + browsed.problem);
  }
  if (!tailnet.problem.empty()) {
    notSearched[kTailnet] = tailnet.problem;
    lines.push_back("The tailnet was not searched: " + tailnet.problem);
  }
  link::VantleResponse response;
  response.status = joined(lines, "\n");
  response.payload = dumped({{"found", payload}, {"notSearched", notSearched}});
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
    return failure(host + " refused the pairing: " + withoutControlCharacters(why));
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
                    withoutControlCharacters(serverName) + "\", certificate " + fingerprint + how +
                    ")";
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
// A computer whose file server cannot be reached at all is added unpaired, as it is named, and
// `unreachable` says why it was not paired.
std::optional<link::VantleResponse> pairByName(AppContext& app, const std::string& text,
                                               std::string& unreachable) {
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
  if (reply.status == 0) {
    unreachable = reply.failure;
    return std::nullopt;
  }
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
  if (action == "discover")
    return discoverAnswer(app, readPreferencesOrDefaults(app.preferencesFile));
  // Asked by `vantle-app --pairing-link`; the command line offers no such action.
  if (action == "pairing-link") {
    return app.pairingLink ? app.pairingLink() : failure("File server is off");
  }
  // Asked by `vantle-app --paired` and `--unpair NAME`, about the server's side of pairing.
  if (action == "paired") {
    return app.pairedList ? app.pairedList() : failure("This app has no file server");
  }
  if (action == "unpair") {
    if (!request.value || request.value->empty()) return failure("unpair needs a name");
    return app.unpair ? app.unpair(*request.value) : failure("This app has no file server");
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
  std::string unreachable;
  if (action == "add") {
    if (auto link = fileserver::parsePairingLink(name)) return pairByLink(app, name, *link);
    if (auto paired = pairByName(app, name, unreachable)) return *paired;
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
    std::string status = "Added " + changed.name;
    // Searches of it fail until it is paired: the answer says so rather than look like success.
    if (!unreachable.empty()) {
      status.append(", not paired (")
          .append(withoutControlCharacters(unreachable))
          .append(
              "); to pair it, turn File server on there, remove it and add it again, or add "
              "it with a pairing link from it");
    }
    response.status = status;
  } else if (action == "remove") {
    response.status = "Removed " + changed.name;
  } else {
    response.status = computerLine(changed);
  }
  response.payload = dumped(computerJson(changed));
  return response;
}

}  // namespace vantle::app
