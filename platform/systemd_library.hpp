// libsystemd, loaded when first needed. The tool starts once per command line, and linking
// libsystemd (with the compression and crypto libraries it pulls in) would cost every start the
// loader's work on it; only catch-up and the log sink use it, so they load it themselves.
#pragma once

#include <sys/uio.h>
#include <systemd/sd-bus.h>

namespace vantle::platform {

struct SystemdLibrary {
  int (*journalSendv)(const struct iovec* fields, int count);
  int (*busOpenSystem)(sd_bus** bus);
  int (*busGetPropertyTrivial)(sd_bus* bus, const char* destination, const char* path,
                               const char* interface, const char* member, sd_bus_error* error,
                               char type, void* value);
  void (*busErrorFree)(sd_bus_error* error);
  sd_bus* (*busFlushCloseUnref)(sd_bus* bus);
};

// The library's functions, or nullptr when libsystemd.so.0 cannot be loaded or lacks one. A
// program linked with its own copy of the C library loads it only while the system's C library
// is the same release, and otherwise says so once on standard error.
const SystemdLibrary* systemdLibrary();

}  // namespace vantle::platform
