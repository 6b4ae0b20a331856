#include "app/drives/tailnet_peers.hpp"

#include <arpa/inet.h>
#include <httplib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/drives/other_macs.hpp"
#include "link/json_depth.hpp"
#include "platform/quiet_process.hpp"
#include "platform/utf8.hpp"

namespace vantle::app {
namespace {

using nlohmann::json;

// A tailnet of more peers than this is asked about its first ones only: each probe is a thread.
constexpr size_t kMostPeersProbed = 64;
// A hello is a line of JSON; a File server never sends more.
constexpr size_t kMostHelloBytes = 16 * 1024;
constexpr size_t kMostServerNameBytes = 255;

std::string textField(const json& object, const char* key) {
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : "";
}

// Tailscale's status nests a few levels deep and a greeting one. Deeper JSON is refused before it
// is parsed, since a megabyte of "[" would otherwise become a million nested arrays.
constexpr int kDeepestJson = 32;

// `text` parsed as JSON, or a discarded value when it is not JSON or nests deeper than allowed.
json parsedJson(std::string_view text) {
  if (!link::nestsAtMost(text, kDeepestJson)) return json(json::value_t::discarded);
  return json::parse(text.begin(), text.end(), nullptr, false);
}

bool isAddress(const std::string& text, int family) {
  unsigned char bytes[16];
  return ::inet_pton(family, text.c_str(), bytes) == 1;
}

// Each probe in flight, so that the caller can cut the ones still running at the deadline.
struct Probes {
  std::mutex mutex;
  std::condition_variable changed;
  size_t running = 0;
  std::vector<httplib::SSLClient*> clients;  // null once that probe is over
};

std::optional<std::string> probe(httplib::SSLClient& client, double seconds) {
  auto whole =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::duration<double>(seconds));
  time_t wholeSeconds = static_cast<time_t>(whole.count() / 1000000);
  time_t restMicroseconds = static_cast<time_t>(whole.count() % 1000000);
  client.enable_server_certificate_verification(false);
  client.set_connection_timeout(wholeSeconds, restMicroseconds);
  client.set_read_timeout(wholeSeconds, restMicroseconds);
  client.set_write_timeout(wholeSeconds, restMicroseconds);
  client.set_keep_alive(false);
  client.set_follow_location(false);
  std::string body;
  bool tooLong = false;
  auto answer = client.Get("/hello", [&](const char* data, size_t size) {
    if (body.size() + size > kMostHelloBytes) {
      tooLong = true;
      return false;
    }
    body.append(data, size);
    return true;
  });
  if (!answer || tooLong || answer->status != 200) return std::nullopt;
  return fileServerName(body);
}

std::vector<TailnetPeer> peersOf(const json& status) {
  std::vector<TailnetPeer> peers;
  if (!status.is_object()) return peers;
  auto listed = status.find("Peer");
  if (listed == status.end() || !listed->is_object()) return peers;
  for (const json& entry : *listed) {
    if (!entry.is_object()) continue;
    TailnetPeer peer;
    std::string host = textField(entry, "HostName");
    if (isPlainHostName(host)) peer.hostName = host;
    std::string dns = textField(entry, "DNSName");
    if (!dns.empty() && dns.back() == '.') dns.pop_back();
    if (isPlainHostName(dns)) peer.dnsName = dns;
    if (peer.hostName.empty() && peer.dnsName.empty()) continue;
    auto addresses = entry.find("TailscaleIPs");
    if (addresses != entry.end() && addresses->is_array()) {
      for (int family : {AF_INET, AF_INET6}) {
        for (const json& address : *addresses) {
          if (address.is_string() && isAddress(address.get<std::string>(), family)) {
            peer.addresses.push_back(address.get<std::string>());
          }
        }
      }
    }
    if (peer.addresses.empty()) continue;
    auto online = entry.find("Online");
    peer.online = online != entry.end() && online->is_boolean() && online->get<bool>();
    peers.push_back(std::move(peer));
  }
  return peers;
}

}  // namespace

std::vector<TailnetPeer> parseTailscaleStatus(std::string_view output) {
  return peersOf(parsedJson(output));
}
std::optional<std::string> fileServerName(std::string_view body) {
  json hello = parsedJson(body);
  if (!hello.is_object() || textField(hello, "service") != "vantle-file-server") {
    return std::nullopt;
  }
  auto version = hello.find("version");
  if (version == hello.end() || !version->is_number_integer() || *version != 1) {
    return std::nullopt;
  }
  auto name = hello.find("name");
  if (name == hello.end() || !name->is_string()) return std::nullopt;
  std::string printable = withoutControlCharacters(name->get<std::string>());
  if (printable.size() > kMostServerNameBytes) {
    printable.resize(kMostServerNameBytes);
    // Cut at a character's start, and make text of whatever the peer sent.
    printable = platform::validUtf8(printable);
  }
  return platform::validUtf8(printable);
}

std::vector<TailnetComputer> probeFileServers(const std::vector<TailnetPeer>& peers, int port,
                                              double seconds) {
  std::vector<const TailnetPeer*> asked;
  for (const TailnetPeer& peer : peers) {
    if (peer.online && !peer.addresses.empty() && asked.size() < kMostPeersProbed) {
      asked.push_back(&peer);
    }
  }
  auto probes = std::make_shared<Probes>();
  probes->clients.assign(asked.size(), nullptr);
  std::vector<std::optional<std::string>> names(asked.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < asked.size(); ++i) {
    std::lock_guard lock(probes->mutex);
    ++probes->running;
    threads.emplace_back([&, i] {
      httplib::SSLClient client(asked[i]->addresses.front(), port);
      {
        std::lock_guard lock(probes->mutex);
        probes->clients[i] = &client;
      }
      names[i] = probe(client, seconds);
      std::lock_guard lock(probes->mutex);
      probes->clients[i] = nullptr;
      --probes->running;
      probes->changed.notify_all();
    });
  }
  {
    // A peer that trickles its answer a byte at a time never hits the read time-out; at the
    // deadline its connection is shut.
    std::unique_lock lock(probes->mutex);
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(2 * seconds + 0.5));
    if (!probes->changed.wait_until(lock, deadline, [&] { return probes->running == 0; })) {
      for (httplib::SSLClient* client : probes->clients) {
        if (client) client->stop();
      }
    }
  }
  for (std::thread& thread : threads) thread.join();
  std::vector<TailnetComputer> computers;
  for (size_t i = 0; i < asked.size(); ++i) {
    if (!names[i]) continue;
    computers.push_back({*asked[i], asked[i]->addresses.front(), port, *names[i]});
  }
  return computers;
}

TailnetSearch findTailnetFileServers(const std::string& tailscale, int port, double statusSeconds,
                                     double probeSeconds) {
  if (tailscale.empty() || tailscale.front() != '/' || ::access(tailscale.c_str(), X_OK) != 0) {
    return {{}, "Tailscale is not installed"};
  }
  auto status = platform::outputWithin({tailscale, "status", "--json"}, statusSeconds);
  if (!status) return {{}, "tailscale could not be started"};
  if (status->killed) return {{}, "tailscale status did not answer in time"};
  json parsed = parsedJson(status->output);
  if (!parsed.is_object()) return {{}, "tailscale status gave no status"};
  return {probeFileServers(peersOf(parsed), port, probeSeconds), ""};
}

}  // namespace vantle::app
