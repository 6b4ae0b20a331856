// Connecting to a TCP port on this computer's loopback address, within a deadline.
#include "platform/tcp_connect.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "platform/poll_wait.hpp"

namespace vantle::platform {

TcpConnection connectLoopback(uint16_t port, const Deadline& deadline) {
  TcpConnection result;
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) {
    result.error = errno;
    return result;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // A non-blocking connect that was interrupted goes on in the background like one in progress.
    if (errno != EINPROGRESS && errno != EINTR) {
      result.error = errno;
      return result;
    }
    if (!waitFor(fd.get(), POLLOUT, deadline)) {
      result.outcome = TcpConnect::kTimedOut;
      return result;
    }
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    if (error != 0) {
      result.error = error;
      return result;
    }
  }
  result.outcome = TcpConnect::kConnected;
  result.socket = std::move(fd);
  return result;
}

}  // namespace vantle::platform
