// What bounds the file server's clients: a rate of searches per paired computer, and a guard over
// its TLS connections that cuts off a client slow to send its request (slowloris) or sending too
// much of one, and refuses connections beyond a cap and beyond a share of it for one address.
#pragma once

#include <openssl/types.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace vantle::app::fileserver {

// A token bucket per computer: `perSecond` searches a second on average, `burst` at once.
class RateLimit {
 public:
  using Clock = std::chrono::steady_clock;
  RateLimit(double perSecond, double burst) : perSecond_(perSecond), burst_(burst) {}
  // Takes one search from the computer's bucket; false when it is empty.
  bool take(const std::string& computer, Clock::time_point now = Clock::now());

 private:
  struct Bucket {
    double tokens;
    Clock::time_point filled;
  };
  double perSecond_;
  double burst_;
  std::mutex lock_;
  std::map<std::string, Bucket> buckets_;
};

// Follows the server's TLS connections through the SSL_CTX's callbacks. A connection has
// `headerSeconds` from its handshake, and again from the end of each answer, to send a whole
// request, body included, in no more than `requestBytes` (TLS records and the handshake
// counted); one that has not is shut down (its thread's read then ends). httplib bounds each
// header line but not their number, so without the byte count a client could fill the memory
// with headers until the deadline. A connection that starts while `maxConnections` are open, or
// `perAddress` from the same address, or that the pool refuses, is shut down at once. Between the
// start of a request's handling and its answer there is no deadline unless the handler gives one:
// a download may take long, and is given a time for its size.
class ConnectionGuard {
 public:
  ConnectionGuard(size_t maxConnections, size_t perAddress, double headerSeconds,
                  size_t requestBytes);
  ~ConnectionGuard();
  ConnectionGuard(const ConnectionGuard&) = delete;
  ConnectionGuard& operator=(const ConnectionGuard&) = delete;

  // Installs the callbacks on the server's context. The guard must outlive every connection.
  void watch(SSL_CTX* context);
  // A request on the connection was read whole, its body too; its answer is written, and must be
  // within `answerSeconds` when given (a client that reads it slower is cut off).
  void requestStarted(const SSL* ssl, std::optional<double> answerSeconds = std::nullopt);
  void answered(const SSL* ssl);
  size_t openConnections() const;
  // Shuts every open connection down, and any that comes after: the server stops, and its
  // threads end with their connections instead of finishing a download first.
  void shutAll();

  // The callbacks' way in; not for other callers.
  void opened(SSL* ssl);
  void closed(int fd);
  void received(int fd, size_t bytes);

 private:
  void cutOffLate();

  struct Connection {
    std::string address;
    // When it must have sent a request (none while one is being answered).
    std::chrono::steady_clock::time_point deadline;
    // What it sent since its handshake or its last answer.
    size_t received = 0;
  };

  size_t maxConnections_;
  size_t perAddress_;
  std::chrono::duration<double> headerTime_;
  size_t requestBytes_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool shutting_ = false;
  // Open connections by descriptor.
  std::map<int, Connection> open_;
  std::thread watcher_;
};

}  // namespace vantle::app::fileserver
