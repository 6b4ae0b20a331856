// Raw client ends of Unix and loopback TCP connections for the server tests: they send exactly the
// bytes a test chooses, including broken and hostile ones, and report how the server ended the
// connection.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/deadline.hpp"
#include "platform/unique_fd.hpp"

namespace vantle::platform::test {

// Long enough that only a server that never acts runs into it, even on a loaded machine.
inline constexpr double kPatience = 30;

// A blocking client socket connected to the Unix socket at `path`; empty on failure.
inline UniqueFd connectUnix(const std::string& path) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (!fd || path.size() >= sizeof address.sun_path) return {};
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return {};
  return fd;
}

// A blocking client socket connected to 127.0.0.1:`port`; empty on failure.
inline UniqueFd connectLoopback(uint16_t port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (!fd || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    return {};
  }
  return fd;
}

inline bool sendBytes(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

// Everything the server sends until it closes the connection (an orderly close or a reset), or
// nothing when it is still open after `seconds`.
inline std::optional<std::string> readUntilClosed(int fd, double seconds = kPatience) {
  Deadline deadline = Deadline::after(seconds);
  std::string received;
  char chunk[65536];
  while (true) {
    pollfd entry{fd, POLLIN, 0};
    int ready = ::poll(&entry, 1, deadline.pollMilliseconds());
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return std::nullopt;
    ssize_t got = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (got > 0) {
      received.append(chunk, static_cast<size_t>(got));
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      return received;
    }
  }
}

// A message-port frame: id, then the length (`announced` if given, else the data's, else "no
// data"), then the data.
inline std::string portFrame(int32_t id, const std::optional<std::string>& data,
                             std::optional<uint32_t> announced = std::nullopt) {
  uint32_t length = announced ? *announced
                    : data    ? static_cast<uint32_t>(data->size())
                              : 0xFFFFFFFFu;
  std::string frame;
  for (uint32_t value : {static_cast<uint32_t>(id), length}) {
    for (int shift = 24; shift >= 0; shift -= 8) frame += static_cast<char>(value >> shift);
  }
  if (data) frame += *data;
  return frame;
}

}  // namespace vantle::platform::test
