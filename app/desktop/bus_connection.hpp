// A connection to a message bus, owned: what is queued on it is sent before it closes.
#pragma once

#include <systemd/sd-bus.h>

#include <memory>

namespace vantle::app {

struct BusClosing {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using BusConnection = std::unique_ptr<sd_bus, BusClosing>;

}  // namespace vantle::app
