// The point in time by which the command that runs now must be done, when somebody set one.
//
// The MCP runner sets it for exactly the run of one in-process command, so that a wait which
// could last minutes hands back what it has before the agent's tool call times out. From a
// terminal it stays empty. Only the main thread touches it.
#pragma once

#include <optional>

#include "platform/deadline.hpp"

namespace vantle::link {

const std::optional<platform::Deadline>& commandDeadline();
void setCommandDeadline(std::optional<platform::Deadline> deadline);

// True when a deadline is set and has passed.
bool commandDeadlinePassed();

}  // namespace vantle::link
