// What bounds the file server's clients: a rate of searches per paired computer, and a guard over
// its TLS connections that cuts off a client slow to send its request (slowloris) and refuses
// connections beyond a cap.
#pragma once

#include <openssl/types.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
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
// request; one that has not is shut down (its thread's read then ends). A connection that starts
// while `maxConnections` are open is shut down at once. Between the start of a request and its
// answer there is no deadline: a download may take long, and httplib's read and write time-outs
// bound each step of it.
class ConnectionGuard {
 public:
  ConnectionGuard(size_t maxConnections, double headerSeconds);
  ~ConnectionGuard();
  ConnectionGuard(const ConnectionGuard&) = delete;
  ConnectionGuard& operator=(const ConnectionGuard&) = delete;

  // Installs the callbacks on the server's context. The guard must outlive every connection.
  void watch(SSL_CTX* context);
  // A request on the connection was read whole; its answer is written.
  void requestStarted(const SSL* ssl);
  void answered(const SSL* ssl);
  size_t openConnections() const;

  // The callbacks' way in; not for other callers.
  void opened(SSL* ssl);
  void closed(int fd);

 private:
  void cutOffLate();

  size_t maxConnections_;
  std::chrono::duration<double> headerTime_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  bool stopping_ = false;
  // Open connections by descriptor, with when they must have sent a request (none while one is
  // being answered).
  std::map<int, std::chrono::steady_clock::time_point> open_;
  std::thread watcher_;
};

}  // namespace vantle::app::fileserver
