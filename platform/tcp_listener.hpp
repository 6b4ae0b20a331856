// The serving side of a loopback TCP port: a listener on 127.0.0.1 only.
//
// Binding the loopback address alone keeps the port off the network; who may use it among the
// local users is checked per connection (see tcp_peer.hpp).
#pragma once

#include <cstdint>
#include <string>

#include "platform/unique_fd.hpp"

namespace vantle::platform {

// A listening socket, or the reason there is none, written for the user to read.
struct TcpListenResult {
  UniqueFd socket;    // non-blocking, close-on-exec; empty on failure
  uint16_t port = 0;  // the port actually bound
  std::string error;  // empty on success
};

// Listens on 127.0.0.1:`port` with SO_REUSEADDR, so a restart is not kept off the port by
// connections of the previous run lingering in TIME_WAIT. Port 0 picks any free port; the result
// names the one chosen.
TcpListenResult listenOnLoopback(uint16_t port);

}  // namespace vantle::platform
