// A File server's greeting as the tests serve it: HTTPS on a loopback address with a certificate
// made for the test, answering GET /hello, and any POST, with the body it is given.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class SSLServer;
}

namespace vantle::testing {

class HelloServer {
 public:
  // Serves on `address` at `port` (0: a free port), the certificate and key written into `folder`.
  // Throws std::runtime_error when it cannot.
  // With `trickle`, the answer never ends: a byte of it at each such interval, then spaces.
  HelloServer(const std::string& folder, const std::string& address, int port, std::string body,
              std::chrono::milliseconds trickle = std::chrono::milliseconds(0));
  ~HelloServer();
  HelloServer(const HelloServer&) = delete;
  HelloServer& operator=(const HelloServer&) = delete;

  int port() const { return port_; }
  // How many /hello requests it answered.
  int hellos() const;

  // The greeting of a File server named `name`.
  static std::string greeting(const std::string& name);

 private:
  struct Counter;
  std::unique_ptr<httplib::SSLServer> server_;
  std::shared_ptr<Counter> counter_;
  std::thread thread_;
  int port_ = 0;
};

// A TCP listener that never accepts: connections are made by the kernel and then hear nothing.
class SilentListener {
 public:
  SilentListener(const std::string& address, int port);
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

 private:
  int socket_ = -1;
};

}  // namespace vantle::testing
