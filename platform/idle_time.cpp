// How long the user has been idle, from logind.
#include "platform/idle_time.hpp"

#include <systemd/sd-bus.h>

#include "platform/clock.hpp"
#include "platform/systemd_library.hpp"

namespace vantle::platform {
namespace {

constexpr const char* kLogin = "org.freedesktop.login1";
// "auto" is the caller's own session or, for a job that has none (a timer's), the user's
// display session.
constexpr const char* kSession = "/org/freedesktop/login1/session/auto";
constexpr const char* kSessionInterface = "org.freedesktop.login1.Session";

}  // namespace

double idleSecondsFrom(bool idleHint, uint64_t idleSinceMicros, double now) {
  if (!idleHint || idleSinceMicros == 0) return 0;
  double idle = now - static_cast<double>(idleSinceMicros) / 1e6;
  return idle > 0 ? idle : 0;
}

double idleSeconds() {
  const SystemdLibrary* systemd = systemdLibrary();
  if (systemd == nullptr) return 0;
  sd_bus* bus = nullptr;
  if (systemd->busOpenSystem(&bus) < 0) return 0;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int hint = 0;
  uint64_t since = 0;
  bool read = systemd->busGetPropertyTrivial(bus, kLogin, kSession, kSessionInterface, "IdleHint",
                                             &error, 'b', &hint) >= 0;
  systemd->busErrorFree(&error);
  error = SD_BUS_ERROR_NULL;
  read = read && systemd->busGetPropertyTrivial(bus, kLogin, kSession, kSessionInterface,
                                                "IdleSinceHint", &error, 't', &since) >= 0;
  systemd->busErrorFree(&error);
  systemd->busFlushCloseUnref(bus);
  return read ? idleSecondsFrom(hint != 0, since, wallClockSeconds()) : 0;
}

}  // namespace vantle::platform
