// The app's message port, carried over a Unix-domain stream socket.
#include "platform/message_port.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/deadline.hpp"
#include "platform/poll_wait.hpp"
#include "platform/runtime_paths.hpp"
#include "platform/unique_fd.hpp"

namespace vantle::platform {
namespace {

enum class Connect { kConnected, kNotFound, kTimedOut };

struct Connection {
  Connect outcome = Connect::kNotFound;
  UniqueFd socket;
};

// Only a listener running as this very user counts as the app: anyone can create a socket, and
// the requests we send may carry the user's paths.
bool peerIsUs(int fd) {
  static const uid_t self = ::geteuid();
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
  return peer.uid == self;
}

Connection connectToPort(std::string_view portName, const Deadline& deadline) {
  Connection result;
  auto path = localPortPath(portName);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (!path || path->size() >= sizeof address.sun_path) return result;
  std::memcpy(address.sun_path, path->c_str(), path->size() + 1);

  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return result;
  while (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (errno == EINTR) continue;
    if (errno == EAGAIN) {
      // The listener's backlog is full: it exists but is busy. Try again until the send time-out.
      if (deadline.passed()) {
        result.outcome = Connect::kTimedOut;
        return result;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    if (errno == EINPROGRESS) {
      if (!waitFor(fd.get(), POLLOUT, deadline)) {
        result.outcome = Connect::kTimedOut;
        return result;
      }
      int error = 0;
      socklen_t size = sizeof error;
      if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
        return result;
      }
      break;
    }
    return result;  // no socket, nobody listening, no access: there is no such port
  }
  if (!peerIsUs(fd.get())) return result;
  result.outcome = Connect::kConnected;
  result.socket = std::move(fd);
  return result;
}

void putBigEndian(char* out, uint32_t value) {
  out[0] = static_cast<char>(value >> 24);
  out[1] = static_cast<char>(value >> 16);
  out[2] = static_cast<char>(value >> 8);
  out[3] = static_cast<char>(value);
}

uint32_t getBigEndian(const char* in) {
  auto byte = [&](int i) { return static_cast<uint32_t>(static_cast<unsigned char>(in[i])); };
  return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

// Returns 0, kSendTimedOut or kTransportFailed.
int32_t sendAll(int fd, std::string_view bytes, const Deadline& deadline) {
  while (!bytes.empty()) {
    ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!waitFor(fd, POLLOUT, deadline)) return kSendTimedOut;
      continue;
    }
    return kTransportFailed;
  }
  return 0;
}

// Reads until `out` holds at least `size` bytes, taking whatever has arrived with each read (the
// header and the data of a reply come in one read when they can). Returns 0, kReceiveTimedOut
// or kTransportFailed. The buffer grows with what actually arrives, so a peer that announces
// much and sends little costs little.
int32_t receiveAtLeast(int fd, size_t size, std::string& out, const Deadline& deadline) {
  char chunk[65536];
  while (out.size() < size) {
    ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got > 0) {
      out.append(chunk, static_cast<size_t>(got));
      continue;
    }
    if (got == 0) return kTransportFailed;  // closed before the whole reply
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!waitFor(fd, POLLIN, deadline)) return kReceiveTimedOut;
      continue;
    }
    return kTransportFailed;
  }
  return 0;
}

}  // namespace

PortReply exchangeWithPort(std::string_view portName, int32_t messageId,
                           const std::optional<std::string>& data, double sendTimeout,
                           double receiveTimeout) {
  PortReply reply;
  Deadline sendDeadline = Deadline::after(sendTimeout);
  Connection connection = connectToPort(portName, sendDeadline);
  if (connection.outcome == Connect::kNotFound) return reply;
  reply.found = true;
  if (connection.outcome == Connect::kTimedOut) {
    reply.status = kSendTimedOut;
    return reply;
  }
  int fd = connection.socket.get();

  if (data && data->size() >= kNoDataLength) {
    reply.status = kTransportFailed;  // cannot be framed
    return reply;
  }
  std::string frame(8, '\0');
  putBigEndian(frame.data(), static_cast<uint32_t>(messageId));
  putBigEndian(frame.data() + 4, data ? static_cast<uint32_t>(data->size()) : kNoDataLength);
  if (data) frame += *data;
  if ((reply.status = sendAll(fd, frame, sendDeadline)) != 0) return reply;

  Deadline receiveDeadline = Deadline::after(receiveTimeout);
  // The app takes a moment to answer: wait for it before the first read rather than after one
  // that finds nothing.
  if (!waitFor(fd, POLLIN, receiveDeadline)) {
    reply.status = kReceiveTimedOut;
    return reply;
  }
  std::string received;
  if ((reply.status = receiveAtLeast(fd, 8, received, receiveDeadline)) != 0) return reply;
  uint32_t length = getBigEndian(received.data() + 4);
  if (static_cast<int32_t>(getBigEndian(received.data())) != messageId ||
      (length != kNoDataLength && length > kMaxReplyLength)) {
    reply.status = kTransportFailed;
    return reply;
  }
  if (length == kNoDataLength) return reply;
  if ((reply.status = receiveAtLeast(fd, 8 + size_t{length}, received, receiveDeadline)) != 0) {
    return reply;
  }
  // Whatever came after the reply's data is not part of it.
  received.erase(0, 8);
  received.resize(length);
  reply.data = std::move(received);
  return reply;
}

bool portExists(std::string_view portName, double timeout) {
  return connectToPort(portName, Deadline::after(timeout)).outcome == Connect::kConnected;
}

}  // namespace vantle::platform
