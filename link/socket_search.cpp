// The plain TCP search service of the app on the loopback address.
#include "link/socket_search.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "link/errors.hpp"
#include "link/output.hpp"
#include "link/transport.hpp"
#include "platform/message_port.hpp"
#include "platform/poll_wait.hpp"
#include "platform/tcp_connect.hpp"

namespace vantle::link {

// Sends the query as one line over a loopback TCP connection and copies the answer to standard
// output piece by piece, without collecting it first. Connecting and sending share one deadline;
// the answer gets its own, which starts once the sending loop has ended. Both loops try the socket
// first and wait only when it cannot proceed.
void socketSearch(std::string_view query, uint16_t port, double receiveTimeout) {
  platform::Deadline sendDeadline = platform::Deadline::after(kSendTimeout);
  platform::TcpConnection connection = platform::connectLoopback(port, sendDeadline);
  if (connection.outcome == platform::TcpConnect::kTimedOut) {
    throw TransportError::sendFailed(platform::kSendTimedOut);
  }
  if (connection.outcome != platform::TcpConnect::kConnected) {
    printErrorLine("error: cannot connect to localhost:" + std::to_string(port));
    throw BareFailure{};
  }
  int fd = connection.socket.get();

  std::string line(query);
  line += '\n';
  std::string_view rest = line;
  while (!rest.empty()) {
    // send may take only part of the line: if 4 of 10 bytes go out, `rest` keeps the other 6 for
    // the next round. MSG_NOSIGNAL turns a closed connection into an error return, where SIGPIPE
    // would by default end the process.
    ssize_t sent = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      rest.remove_prefix(static_cast<size_t>(sent));
    } else if (sent < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!platform::waitFor(fd, POLLOUT, sendDeadline)) {
        throw TransportError::sendFailed(platform::kSendTimedOut);
      }
    } else {
      break;  // the app hung up; print whatever it still says
    }
  }

  // Set once and not restarted by arriving bytes, so a slow trickle does not extend it.
  platform::Deadline answerDeadline = platform::Deadline::after(receiveTimeout);
  char buffer[65536];
  while (true) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      writeOut(std::string_view(buffer, static_cast<size_t>(got)));
    } else if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!platform::waitFor(fd, POLLIN, answerDeadline)) {
        throw TransportError::sendFailed(platform::kReceiveTimedOut);
      }
    } else {
      return;  // the end of the answer, or a connection reset: what came is all there is
    }
  }
}

}  // namespace vantle::link
