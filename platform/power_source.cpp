// Whether the machine runs on battery, from UPower.
#include "platform/power_source.hpp"

#include <systemd/sd-bus.h>

#include "platform/systemd_library.hpp"

namespace vantle::platform {

// Asks UPower over a short-lived system bus connection and turns every failure into false, so a
// caller cannot tell mains power from no answer.
bool onBattery() {
  const SystemdLibrary* systemd = systemdLibrary();
  if (systemd == nullptr) return false;
  sd_bus* bus = nullptr;
  if (systemd->busOpenSystem(&bus) < 0) return false;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  // sd-bus stores a 'b' property as a whole int, so the target cannot be a bool.
  int battery = 0;
  const bool read = systemd->busGetPropertyTrivial(
                        bus, "org.freedesktop.UPower", "/org/freedesktop/UPower",
                        "org.freedesktop.UPower", "OnBattery", &error, 'b', &battery) >= 0;
  systemd->busErrorFree(&error);
  systemd->busFlushCloseUnref(bus);
  return read && battery != 0;
}

}  // namespace vantle::platform
