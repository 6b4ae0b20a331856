// What the management commands share: their receive time-out, and the one request builder for
// commands that act on path arguments (`changes hide` and `unhide`, `ignore exclude`).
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

}  // namespace vantle::commands
