// The app's message port, carried over a Unix-domain stream socket.
//
// One connection carries one exchange. Both directions use the same frame: a signed 32-bit message
// id and an unsigned 32-bit length, both big-endian, then that many bytes. The length 0xFFFFFFFF
// stands for "no data" and is followed by nothing; 0 is data that happens to be empty. The app
// echoes the id of the request in its reply.
//
// Failures are reported as the statuses of the platform's message-port API, so the layer above can
// name them the same way on every system: -1 the send timed out, -2 the reply did not come in
// time, -4 the exchange broke (connection lost, wrong id, or an oversized reply).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantle::platform {

inline constexpr int32_t kSendTimedOut = -1;
inline constexpr int32_t kReceiveTimedOut = -2;
inline constexpr int32_t kTransportFailed = -4;

inline constexpr uint32_t kNoDataLength = 0xFFFFFFFF;
// The most a request's data may hold: the app refuses a larger one unread.
inline constexpr uint32_t kMaxRequestLength = 16u * 1024 * 1024;
// A reply larger than this is refused before anything is allocated for it.
inline constexpr uint32_t kMaxReplyLength = 64u * 1024 * 1024;

struct PortReply {
  // False when there is no such port (no socket, nobody listening, a path too long for a socket
  // address, or a listener running as another user). Nothing was sent then.
  bool found = false;
  // 0 on success, else one of the statuses above.
  int32_t status = 0;
  // The reply's bytes on success; nothing when the app replied without data.
  std::optional<std::string> data;
};

// One request and its reply. The connection and the whole request must go through within
// `sendTimeout` seconds; the whole reply must arrive within `receiveTimeout` seconds of the end of
// the send.
PortReply exchangeWithPort(std::string_view portName, int32_t messageId,
                           const std::optional<std::string>& data, double sendTimeout,
                           double receiveTimeout);

// Whether the port can be looked up: connect within `timeout` seconds, check who listens, close.
// Nothing is sent.
bool portExists(std::string_view portName, double timeout);

}  // namespace vantle::platform
