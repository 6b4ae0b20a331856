// `vantle logs persist on|off|status`: a person at a terminal changes how Vantle's debug logs are
// kept, as root through sudo.
#pragma once

#include "commands/command_tree.hpp"
#include "link/errors.hpp"

namespace vantle::logs {

// A failed `logs persist` has written its own message to standard error and throws
// link::BareFailure with sudo's own status passed through, or 1 when nothing could be started.
void registerLogs(commands::CommandTree& tree);

}  // namespace vantle::logs
