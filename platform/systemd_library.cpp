// libsystemd, loaded when first needed.
#include "platform/systemd_library.hpp"

#include <dlfcn.h>

namespace vantle::platform {
namespace {

template <typename Function>
bool find(void* library, const char* name, Function& into) {
  into = reinterpret_cast<Function>(::dlsym(library, name));
  return into != nullptr;
}

const SystemdLibrary* load() {
  static SystemdLibrary functions;
  void* library = ::dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  bool complete = find(library, "sd_journal_sendv", functions.journalSendv) &&
                  find(library, "sd_bus_open_system", functions.busOpenSystem) &&
                  find(library, "sd_bus_get_property_trivial", functions.busGetPropertyTrivial) &&
                  find(library, "sd_bus_error_free", functions.busErrorFree) &&
                  find(library, "sd_bus_flush_close_unref", functions.busFlushCloseUnref);
  return complete ? &functions : nullptr;
}

}  // namespace

const SystemdLibrary* systemdLibrary() {
  static const SystemdLibrary* library = load();
  return library;
}

}  // namespace vantle::platform
