// The exchange with the app over its message port, and the look-up that tells whether it runs.
#pragma once

#include <optional>
#include <string>

namespace vantle::link {

inline constexpr const char* kPortName = "com.quietforge.Vantle.cli";
// Every caller gives the app this long to take its request; only the wait for the answer differs.
inline constexpr double kSendTimeout = 2.0;

// Sends `data` (or a message without data) and returns the reply's bytes, or nothing when the app
// replied without data. Throws TransportError: code 1 when the app's port is not found, otherwise
// the failed status of the send or the receive.
std::optional<std::string> portRequest(const std::optional<std::string>& data, double sendTimeout,
                                       double receiveTimeout);

// True when the app's port can be looked up. Nothing is sent.
bool appIsRunning();

}  // namespace vantle::link
