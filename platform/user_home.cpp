// A user's home folder from the password database.
#include "platform/user_home.hpp"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <vector>

#include "platform/c_library_release.hpp"
#include "platform/quiet_process.hpp"
#include "platform/text_file.hpp"

namespace vantle::platform {
namespace {

// Through the C library's name service, which may load the modules that nsswitch.conf names.
std::optional<std::string> homeFromNameService(const std::string& name) {
  long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  while (true) {
    int error = name.empty()
                    ? getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found)
                    : getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || found == nullptr || found->pw_dir == nullptr) return std::nullopt;
    return std::string(found->pw_dir);
  }
}

// A program that carries its own C library must not load name-service modules: they bring the
// system's C library along, and glibc's static name service crashes in them (a user missing
// from /etc/passwd sends it on to libnss_systemd). So it reads /etc/passwd itself and asks
// getent, which runs with the system's C library, for anyone not there.
std::optional<std::string> homeWithoutLoading(const std::string& name) {
  uid_t uid = geteuid();
  if (std::optional<std::string> file = readFileBytesIfAny("/etc/passwd")) {
    if (std::optional<std::string> home = homeInPasswordLines(*file, name, uid)) return home;
  }
  std::string key = name.empty() ? std::to_string(uid) : name;
  std::optional<OutputRun> run = outputWithin({"/usr/bin/getent", "passwd", "--", key}, 10);
  if (!run || run->exitStatus != 0) return std::nullopt;
  return homeInPasswordLines(run->output, name, uid);
}

}  // namespace

std::optional<std::string> homeInPasswordLines(std::string_view lines, const std::string& name,
                                               uid_t uid) {
  std::string uidText = std::to_string(uid);
  while (!lines.empty()) {
    size_t end = lines.find('\n');
    std::string_view line = lines.substr(0, end);
    lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 1);
    std::array<std::string_view, 7> fields;
    size_t count = 0;
    for (size_t start = 0; count < fields.size();) {
      size_t colon = line.find(':', start);
      fields[count++] = line.substr(start, colon - start);  // the rest, after the last colon
      if (colon == std::string_view::npos) break;
      start = colon + 1;
    }
    if (count != fields.size() || fields[0].empty() || fields[5].empty()) continue;
    if (name.empty() ? fields[2] == uidText : fields[0] == name) return std::string(fields[5]);
  }
  return std::nullopt;
}

std::optional<std::string> userHome(const std::string& name) {
  return carriesItsOwnCLibrary() ? homeWithoutLoading(name) : homeFromNameService(name);
}

}  // namespace vantle::platform
