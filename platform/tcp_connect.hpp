// Connecting to a TCP port on this computer's loopback address, within a deadline.
#pragma once

#include <cstdint>

#include "platform/deadline.hpp"
#include "platform/unique_fd.hpp"

namespace vantle::platform {

enum class TcpConnect { kConnected, kFailed, kTimedOut };

struct TcpConnection {
  TcpConnect outcome = TcpConnect::kFailed;
  UniqueFd socket;  // non-blocking; set when connected
  int error = 0;    // errno of a failed attempt
};

// Connects to 127.0.0.1:`port`. A listener that never accepts (its backlog full, or packets
// dropped) times out at the deadline instead of holding the caller for the kernel's minutes.
TcpConnection connectLoopback(uint16_t port, const Deadline& deadline);

}  // namespace vantle::platform
