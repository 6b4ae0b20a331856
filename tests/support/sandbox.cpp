// Creation, environment and clean-up of a test's temporary home.
#include "tests/support/sandbox.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace vantle::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPortName = "com.quietforge.Vantle.cli";
constexpr const char* kFallbackPath = "/usr/local/bin:/usr/bin:/bin";

std::string makeRoot() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vantle-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("Sandbox: mkdtemp " + pattern + ": " + std::strerror(errno));
  }
  char resolved[PATH_MAX];
  if (realpath(pattern.c_str(), resolved) == nullptr) return pattern;
  return resolved;
}

// Tests sometimes make folders unreadable to provoke errors; undo that so
// remove_all can get through.
void makeRemovable(const fs::path& path) {
  std::error_code error;
  if (!fs::is_directory(fs::symlink_status(path, error))) return;
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, error);
  for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
    makeRemovable(it->path());
  }
}

std::string nameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

Sandbox::Sandbox() : root(makeRoot()) {
  home = root + "/home";
  runtimeDir = root + "/runtime";
  configHome = root + "/config";
  cacheHome = root + "/cache";
  dataHome = root + "/data";
  stateHome = root + "/state";
  for (const std::string* folder :
       {&home, &runtimeDir, &configHome, &cacheHome, &dataHome, &stateHome}) {
    if (mkdir(folder->c_str(), 0755) != 0) {
      const int error = errno;
      std::error_code ignored;
      fs::remove_all(root, ignored);
      throw std::runtime_error("Sandbox: mkdir " + *folder + ": " + std::strerror(error));
    }
  }
  // The client may refuse a runtime folder others can enter; chmod so the
  // umask cannot get in the way.
  chmod(runtimeDir.c_str(), 0700);
}

Sandbox::~Sandbox() {
  makeRemovable(root);
  std::error_code ignored;
  fs::remove_all(root, ignored);
}

std::string Sandbox::portPath() const { return runtimeDir + "/" + kPortName; }

std::vector<std::string> Sandbox::environment(std::vector<std::string> extra) const {
  const char* path = std::getenv("PATH");
  std::vector<std::string> result = {
      std::string("PATH=") + (path != nullptr ? path : kFallbackPath),
      "HOME=" + home,
      "XDG_RUNTIME_DIR=" + runtimeDir,
      "XDG_CONFIG_HOME=" + configHome,
      "XDG_CACHE_HOME=" + cacheHome,
      "XDG_DATA_HOME=" + dataHome,
      "XDG_STATE_HOME=" + stateHome,
      "LANG=C.UTF-8",
      // No system bus but one a test starts: the programs must not reach the machine's UPower
      // or Avahi daemon, nor offer anything on its network.
      "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + root + "/no-system-bus",
  };
  for (std::string& entry : extra) {
    const std::string name = nameOf(entry);
    std::erase_if(result, [&](const std::string& existing) { return nameOf(existing) == name; });
    if (entry.find('=') != std::string::npos) result.push_back(std::move(entry));
  }
  return result;
}

}  // namespace vantle::testing
