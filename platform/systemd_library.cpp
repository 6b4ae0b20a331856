// libsystemd, loaded when first needed.
#include "platform/systemd_library.hpp"

#include <dlfcn.h>
#include <gnu/libc-version.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "platform/c_library_release.hpp"
#include "platform/write_all.hpp"

namespace vantle::platform {
namespace {

template <typename Function>
bool find(void* library, const char* name, Function& into) {
  into = reinterpret_cast<Function>(::dlsym(library, name));
  return into != nullptr;
}

// Loading libsystemd into a program that carries its own C library: only while the system's is
// the same release, the one case in which glibc lets the two live side by side; else the program
// goes on without it and says why, once.
bool systemCLibraryMatches() {
  std::string_view own = ::gnu_get_libc_version();
  std::optional<std::string> system = systemCLibraryRelease();
  if (system && *system == own) return true;
  std::string theirs = system ? "is glibc " + *system : "could not be read";
  std::string message = "vantle: the system's C library (" + std::string(systemCLibraryPath()) +
                        ") " + theirs + ", but this vantle was built with glibc " +
                        std::string(own) +
                        ", so it does not load libsystemd: nothing goes to the journal and the "
                        "idle time reads 0; build vantle again\n";
  writeAll(STDERR_FILENO, message);
  return false;
}

const SystemdLibrary* load() {
  static SystemdLibrary functions;
  if (carriesItsOwnCLibrary() && !systemCLibraryMatches()) return nullptr;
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
