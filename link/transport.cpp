// The exchange with the app over its message port.
#include "link/transport.hpp"

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "link/errors.hpp"
#include "platform/message_port.hpp"

namespace vantle::link {
namespace {

// A message id from 1 to 100000. The system's random source is asked once; the ids after it
// follow from a mix of that seed (splitmix64), which spares the MCP server a system call for
// every tool call it runs.
int32_t nextMessageId() {
  static std::atomic<uint64_t> state{(static_cast<uint64_t>(arc4random()) << 32) | arc4random()};
  uint64_t mixed = state.fetch_add(0x9E3779B97F4A7C15ull) + 0x9E3779B97F4A7C15ull;
  mixed = (mixed ^ (mixed >> 30)) * 0xBF58476D1CE4E5B9ull;
  mixed = (mixed ^ (mixed >> 27)) * 0x94D049BB133111EBull;
  mixed ^= mixed >> 31;
  return static_cast<int32_t>(mixed % 100000 + 1);
}

}  // namespace

std::optional<std::string> portRequest(const std::optional<std::string>& data, double sendTimeout,
                                       double receiveTimeout) {
  // The app does not rely on the id; it only has to come back unchanged.
  int32_t messageId = nextMessageId();
  platform::PortReply reply =
      platform::exchangeWithPort(kPortName, messageId, data, sendTimeout, receiveTimeout);
  if (!reply.found) throw TransportError::portNotFound();
  if (reply.status != 0) throw TransportError::sendFailed(reply.status);
  return std::move(reply.data);
}

bool appIsRunning() { return platform::portExists(kPortName, kSendTimeout); }

}  // namespace vantle::link
