// Where the app's local endpoints live on this machine.
#include "platform/runtime_paths.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace vantle::platform {

std::optional<std::string> absoluteEnvironmentPath(const char* name) {
  const char* value = std::getenv(name);
  // An empty value fails too, as its first character is the terminating NUL.
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::string(value);
}

std::string fallbackRuntimeDirectory() { return "/tmp/vantle-" + std::to_string(geteuid()); }

bool isPrivateFolder(const std::string& folder) {
  struct stat info {};
  // lstat does not follow links, so a link to a private folder fails the directory test below.
  if (lstat(folder.c_str(), &info) != 0) return false;
  // Mode 0700 & 077 gives 0 and passes; 0750 leaves 050 and fails.
  return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

std::optional<std::string> localPortPath(std::string_view portName) {
  if (auto runtime = absoluteEnvironmentPath("XDG_RUNTIME_DIR")) {
    return *runtime + "/" + std::string(portName);
  }
  std::string folder = fallbackRuntimeDirectory();
  // The folder is not created here: until it exists, lstat fails and the caller gets no path.
  if (!isPrivateFolder(folder)) return std::nullopt;
  return folder + "/" + std::string(portName);
}

}  // namespace vantle::platform
