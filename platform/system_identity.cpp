// The text that names this operating system installation.
#include "platform/system_identity.hpp"

#include <sys/utsname.h>

#include <fstream>
#include <sstream>

namespace vantle::platform {

// Picks the name out of os-release text and appends the kernel release; currentSystem() feeds it
// the live values and keeps the result.
std::string systemText(const std::string& osRelease, const std::string& kernelRelease) {
  std::string name;
  std::istringstream lines(osRelease);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
    // No break follows, so the last PRETTY_NAME line wins, as with repeated shell assignments.
    name = line.substr(12);
    // The value may be quoted, as shell assignments are.
    if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') &&
        name.back() == name.front()) {
      name = name.substr(1, name.size() - 2);
    }
  }
  // Also covers an os-release file that could not be opened, which arrives here as empty text.
  if (name.empty()) name = "Linux";
  return name + " (kernel " + kernelRelease + ")";
}

const std::string& currentSystem() {
  static const std::string text = [] {
    std::ifstream file("/etc/os-release");
    std::stringstream content;
    content << file.rdbuf();
    // Zeroed, so that a failing uname() leaves an empty release string.
    utsname names{};
    ::uname(&names);
    return systemText(content.str(), names.release);
  }();
  return text;
}

}  // namespace vantle::platform
