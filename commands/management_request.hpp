// What the management commands share: their receive time-out, the one request builder for
// commands that act on path arguments (`changes hide` and `unhide`, `ignore exclude`), and the one
// for the commands that set a value by key (`settings set`, `shortcut set`).
#pragma once

#include <string>
#include <vector>

#include "link/records.hpp"

namespace vantle::commands {

// How long a management command gives the app to answer.
inline constexpr double kManagementTimeout = 15;

// A request with `command`, `action`, and `paths` = each argument made absolute, in order.
link::VantleRequest pathsRequest(link::VantleCommand command, std::string action,
                                 const std::vector<std::string>& arguments);

// A request with `command`, action "set", `key` and `value`, all as typed.
link::VantleRequest setRequest(link::VantleCommand command, std::string key, std::string value);

}  // namespace vantle::commands
