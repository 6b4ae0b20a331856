// The exchange with the app over its message port.
#include "link/transport.hpp"

#include <cstdlib>

#include "link/errors.hpp"
#include "platform/message_port.hpp"

namespace vantle::link {

std::optional<std::string> portRequest(const std::optional<std::string>& data, double sendTimeout,
                                       double receiveTimeout) {
  // The app does not rely on the id; it only has to come back unchanged.
  auto messageId = static_cast<int32_t>(arc4random_uniform(100000) + 1);
  platform::PortReply reply =
      platform::exchangeWithPort(kPortName, messageId, data, sendTimeout, receiveTimeout);
  if (!reply.found) throw TransportError::portNotFound();
  if (reply.status != 0) throw TransportError::sendFailed(reply.status);
  return std::move(reply.data);
}

bool appIsRunning() { return platform::portExists(kPortName, kSendTimeout); }

}  // namespace vantle::link
