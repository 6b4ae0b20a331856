// An Avahi daemon of the test's own, on a private system bus (a dbus-daemon of its own too), so
// that publishing and browsing run through the real daemon without touching the machine's.
//
// The daemon keeps its process id in a fixed system folder, so only one can run on a machine:
// tests that start one take turns through a lock file. libdbus reads the system bus's address
// once per process, so every bus of one test process listens at the same address. Where no daemon
// can run (not root, or the machine runs its own) the reason is in skipReason and the test skips.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/unique_fd.hpp"

namespace vantle::testing {

class PrivateAvahi {
 public:
  // Starts both daemons, the Avahi daemon's files in `folder`, with a host name of this process's
  // own. Sets DBUS_SYSTEM_BUS_ADDRESS in this process to the private bus.
  explicit PrivateAvahi(const std::string& folder);
  ~PrivateAvahi();
  PrivateAvahi(const PrivateAvahi&) = delete;
  PrivateAvahi& operator=(const PrivateAvahi&) = delete;

  // Stops the Avahi daemon (the bus stays), and starts it again. startDaemon waits until it
  // serves; false, with skipReason set, when it does not.
  void stopDaemon();
  bool startDaemon();

  // The address of this process's private bus, whether one runs there now or not.
  static std::string busAddressOfThisProcess();

  std::string skipReason;  // why no daemon runs here, or ""
  std::string busAddress;
  std::string hostName;  // the daemon's host name, without ".local"

 private:
  std::string folder_;
  platform::UniqueFd turn_;
  pid_t bus_ = -1;
  pid_t daemon_ = -1;
};

}  // namespace vantle::testing
