// The log mode of a subsystem, kept by root in a file that the journal sink reads.
#include "platform/log_mode.hpp"

#include <fstream>
#include <sstream>

namespace vantle::platform {
namespace {

// Turns a subsystem's one-line mode file into a LogMode and back into text. A read checks the
// name, joins the path, takes the first line and parses it, and a failure at any step gives the
// same empty result. Nothing is kept between calls, so each read sees the file as it is then.
bool isLevel(std::string_view value) {
  return value == "off" || value == "default" || value == "info" || value == "debug";
}

}  // namespace

bool isValidSubsystemName(std::string_view name) {
  // Refusing a leading dot rules out "." and "..", and "/" is not an allowed character, so an
  // accepted name stays inside the folder it is joined to.
  if (name.empty() || name.front() == '.') return false;
  for (char c : name) {
    bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '.' || c == '_' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

std::optional<LogMode> parseLogMode(std::string_view text) {
  if (text.empty()) return std::nullopt;
  LogMode mode;
  while (true) {
    size_t comma = text.find(',');
    std::string_view setting = text.substr(0, comma);
    size_t colon = setting.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view name = setting.substr(0, colon);
    std::string_view value = setting.substr(colon + 1);
    if (!isLevel(value)) return std::nullopt;
    if (name == "level") {
      mode.level = value;
    } else if (name == "persist") {
      mode.persist = value;
    } else {
      return std::nullopt;
    }
    if (comma == std::string_view::npos) return mode;
    // After "level:debug," nothing is left, and the next round finds no colon, so a trailing comma
    // makes the whole text invalid.
    text.remove_prefix(comma + 1);
  }
}

std::string logModeText(const LogMode& mode) {
  return "level:" + mode.level + ",persist:" + mode.persist;
}

std::string logModeFile(const std::string& folder, const std::string& subsystem) {
  return folder + "/" + subsystem;
}

std::optional<LogMode> readLogMode(const std::string& folder, const std::string& subsystem) {
  // Must come before the path is built, as logModeFile joins the name unchecked.
  if (!isValidSubsystemName(subsystem)) return std::nullopt;
  std::ifstream file(logModeFile(folder, subsystem));
  std::string line;
  if (!file || !std::getline(file, line)) return std::nullopt;
  return parseLogMode(line);
}

bool debugMessagesKept(const std::string& folder, const std::string& subsystem) {
  auto mode = readLogMode(folder, subsystem);
  return mode && mode->level == "debug";
}

}  // namespace vantle::platform
