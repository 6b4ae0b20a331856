// `vantle reindex`: start, cancel or follow a walk of the app's scopes or of the Everything index.
#pragma once

#include <string>
#include <vector>

#include "commands/command_tree.hpp"
#include "commands/poll_pacing.hpp"

namespace vantle::commands {

struct ReindexOptions {
  bool rebuild = false;
  bool cancel = false;
  bool wait = false;
  std::vector<std::string> scope;  // scope names and /Volumes paths, mixed
  bool everything = false;
};

void registerReindex(CommandTree& tree);

// Sends the reindex (or cancel) request, prints the answer or, with `wait`, follows the walk.
// Failures end in the command's own "error: " line and BareFailure, or a TransportError.
void reindex(const ReindexOptions& options, const PollPacing& pacing = {});

}  // namespace vantle::commands
