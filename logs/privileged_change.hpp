// Changing how Vantle's debug logs are kept, as root through the desktop's administrator
// password dialog: what the `vantle_debug_logs` tool does, with nobody at a terminal.
#pragma once

#include <stdexcept>
#include <string>

namespace vantle::logs {

// A failed change, with its finished message for the agent.
class LogChangeError : public std::runtime_error {
 public:
  explicit LogChangeError(const std::string& message) : std::runtime_error(message) {}
};

// Carries out `action` ("on", "off" or "status"; the caller has checked it) and returns the text
// for the agent. Blocks until the password dialog is answered. Throws LogChangeError.
std::string changeLogsPrivileged(const std::string& action);

}  // namespace vantle::logs
