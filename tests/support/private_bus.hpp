// A session bus of the test's own: a dbus-daemon with the session's rules (this user may own any
// name and call anything) on a socket in a folder of the test, which programs under test reach
// through DBUS_SESSION_BUS_ADDRESS. Services whose files are put in `servicesFolder()` are started
// on demand, in the environment the bus was started with.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vantle::testing {

inline constexpr const char* kBusDaemon = "/usr/bin/dbus-daemon";

class PrivateBus {
 public:
  // Starts the daemon in `folder` (made when missing) with exactly `environment`. Throws
  // std::runtime_error when it does not start.
  PrivateBus(const std::string& folder, const std::vector<std::string>& environment);
  // Stops the daemon and reaps it.
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  const std::string& address() const { return address_; }
  // "DBUS_SESSION_BUS_ADDRESS=..." for a program's environment.
  std::string environmentEntry() const { return "DBUS_SESSION_BUS_ADDRESS=" + address_; }
  std::string servicesFolder() const { return folder_ + "/services"; }

 private:
  std::string folder_;
  std::string address_;
  pid_t pid_ = -1;
};

}  // namespace vantle::testing
