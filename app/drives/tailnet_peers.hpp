// Other computers on the user's tailnet that run Vantle's File server: the peers `tailscale status
// --json` lists, each asked over HTTPS whether a File server answers there.
//
// Everything here comes from elsewhere: the status from a program, the answers from other
// computers. Names are kept only when they are plain host names, text from a peer loses its
// control characters, and sizes and times are bounded throughout.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle::app {

// A peer as the tailnet's status lists it.
struct TailnetPeer {
  std::string hostName;  // the peer's own host name, when it is a plain one ("studio"), else ""
  std::string dnsName;   // its MagicDNS name without the final dot ("studio.tail1.ts.net"), or ""
  std::vector<std::string> addresses;  // its Tailscale IPv4 addresses, then IPv6 ones
  bool online = false;
};

// The peers in the output of `tailscale status --json` (the "Peer" object). Output that is not
// such JSON gives none; a peer with neither a plain host name nor a plain DNS name, or with no
// address, is left out.
std::vector<TailnetPeer> parseTailscaleStatus(std::string_view output);

// A tailnet peer whose File server answered.
struct TailnetComputer {
  TailnetPeer peer;
  std::string address;  // the address that answered
  int port = 0;
  std::string serverName;  // the name the File server gave, printable, at most 255 bytes
};

// What a File server's `GET /hello` answer says: its name, when the body is
// {"service": "vantle-file-server", "name": TEXT, "version": 1}; nothing otherwise.
std::optional<std::string> fileServerName(std::string_view body);

// Asks each online peer at its first address for a File server on `port`: `GET /hello` over HTTPS
// (the certificate is not checked: the answer proves nothing and nothing secret is sent), all
// peers at once, each given `seconds` to connect and as long again to answer. The peers whose
// server answered, in the order given.
std::vector<TailnetComputer> probeFileServers(const std::vector<TailnetPeer>& peers, int port,
                                              double seconds);

struct TailnetSearch {
  std::vector<TailnetComputer> computers;
  std::string problem;  // why the tailnet could not be searched, or ""
};

// Runs `tailscale status --json` (`tailscale` an absolute path, run only when it is an executable
// file; no shell, killed after `statusSeconds`, its output read up to 1 MiB) and probes the peers
// with `probeSeconds`.
TailnetSearch findTailnetFileServers(const std::string& tailscale, int port, double statusSeconds,
                                     double probeSeconds);

}  // namespace vantle::app
