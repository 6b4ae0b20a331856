// A server for protocols that carry one request and one reply per connection, over a listening
// socket it is given: the local port's framed messages, or a query line on a loopback TCP port.
//
// Threads: a small pool, one of which at any time runs the event loop: it accepts every
// connection and reads requests from all of them without blocking, so a client that is slow,
// silent or hostile costs a buffer, never a thread. The thread that has read a complete request
// hands the loop to another and calls the handler itself, then writes what of the reply the
// socket takes at once; the loop is never left without a thread, and at most `workers` handlers
// run at once. A reply that does not fit goes back to the event loop, which writes the rest as
// the client reads it, so a client that does not read its reply holds no thread either. The
// handler may run on several threads at once.
//
// Who is served: only peers running as this very user. On a Unix socket the kernel says who
// connected (SO_PEERCRED); on a loopback TCP port the owner of the client's socket is looked up in
// /proc/net/tcp (tcp_peer.hpp). A peer that is someone else, or that cannot be identified, is
// closed without an answer, as soon as it is accepted.
//
// Limits: a client has `readTimeout` from its connection to deliver its whole request, and a
// request may not exceed the framing's size limit; a client over either is closed without an
// answer; a client has `writeTimeout` from the handler's return to take its whole reply, and is
// closed when it has not. At most `maxConnections` connections are open at once (being read,
// waiting for a worker or being answered); a connection beyond that is accepted and closed at
// once, so clients fail quickly instead of waiting in a backlog nobody drains. Writes never raise
// SIGPIPE.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/message_port.hpp"
#include "platform/unique_fd.hpp"

namespace vantle::platform {

// The message-port frame. The handler receives the request's data (nothing for a "no data"
// frame) and the process id of the client (as the kernel recorded it at connect time, 0 when it
// cannot tell), and returns the reply's data (nothing to reply "no data"); the reply carries the
// request's message id.
struct PortFraming {
  std::function<std::optional<std::string>(std::optional<std::string> data, pid_t peerPid)> handler;
  size_t maxDataSize = kMaxRequestLength;
};

// A text line. The handler receives the line without its "\n" and returns the answer, which is
// written as it is before the connection closes. A line the client ends by closing its side
// counts; a connection closed with nothing sent is not a request.
struct LineFraming {
  std::function<std::string(std::string line)> handler;
  size_t maxLineSize = 64u * 1024;  // without the "\n"
};

struct RequestServerOptions {
  // How many handlers may run at once; the server has one thread more, for the event loop.
  int workers = 4;
  // Seconds from a connection to its complete request.
  double readTimeout = 10;
  // Seconds the reply may take to be written once the handler has returned.
  double writeTimeout = 10;
  // Each connection holds a descriptor: keep this below what the process may open.
  size_t maxConnections = 4096;
};

class RequestServer {
 public:
  // `listener` is a listening Unix-domain or IPv4 stream socket; the server owns it from now on.
  RequestServer(UniqueFd listener, PortFraming framing, RequestServerOptions options = {});
  RequestServer(UniqueFd listener, LineFraming framing, RequestServerOptions options = {});
  // Stops first.
  ~RequestServer();

  RequestServer(const RequestServer&) = delete;
  RequestServer& operator=(const RequestServer&) = delete;

  // Starts the threads. Returns nothing once serving, else why it could not start. Call it once.
  std::optional<std::string> start();

  // Closes the listener and every connection still being read, drops requests no worker has
  // taken yet, abandons replies still being written, and returns once every running handler has
  // returned. Idempotent; must not be called from a handler.
  void stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vantle::platform
