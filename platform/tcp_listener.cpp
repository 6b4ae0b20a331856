// The serving side of a loopback TCP port: a listener on 127.0.0.1 only.
#include "platform/tcp_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace vantle::platform {

TcpListenResult listenOnLoopback(uint16_t port) {
  TcpListenResult result;
  const std::string where = "127.0.0.1:" + std::to_string(port);
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) {
    // Each early return leaves `result.socket` empty and puts the reason in `error`, so a caller
    // can tell failure by either.
    result.error = "cannot create a socket for " + where + ": " + std::strerror(errno);
    return result;
  }
  int on = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // `address` names one fixed loopback port, so this error means another socket holds it; with
    // port 0 the kernel picks a free one instead.
    if (errno == EADDRINUSE) {
      result.error = "port " + std::to_string(port) + " on 127.0.0.1 is already in use";
    } else {
      result.error = "cannot listen on " + where + ": " + std::strerror(errno);
    }
    return result;
  }
  if (::listen(fd.get(), SOMAXCONN) != 0) {
    result.error = "cannot listen on " + where + ": " + std::strerror(errno);
    return result;
  }
  // After a bind to port 0, `address` still says 0, so the kernel is asked which port it gave. For
  // a fixed port this reads the same number back.
  socklen_t size = sizeof address;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    result.error = "cannot read the port of " + where + ": " + std::strerror(errno);
    return result;
  }
  // The port comes back in network byte order, hence the conversion before it is handed out.
  result.port = ntohs(address.sin_port);
  result.socket = std::move(fd);
  return result;
}

}  // namespace vantle::platform
