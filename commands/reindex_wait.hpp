// Following a reindex until it ends: the wait loops of `vantle reindex --wait`.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "commands/poll_pacing.hpp"
#include "link/records.hpp"

namespace vantle::commands {

// What a wait for the scope walks watches, all of it settled before the reindex request went
// out. With no scope names and no volume paths it follows whatever the app walks.
struct IndexingWatch {
  // A watch of these scope names and volume paths, with empty baselines.
  static IndexingWatch of(const std::vector<std::string>& scopeNames,
                          const std::vector<std::string>& volumePaths);

  std::set<std::string> pendingScopes;   // scope names, lower-cased
  std::set<std::string> pendingVolumes;  // volume paths as typed
  // When each scope (its rawValue, lower-cased) and volume (its path) last finished a walk, as
  // the status before the request told it. Those without a time have no entry.
  std::map<std::string, double> scopeBaseline;
  std::map<std::string, double> volumeBaseline;
  double startTime = 0;  // wall clock, just before the request

  // Fills the baselines from a status answer.
  void recordBaseline(const link::VantleResponse& status);
};

// One status request with the polls' 5-second time-out: the answer, or nothing when the app sent
// no data or nothing readable. A transport error passes through.
std::optional<link::VantleResponse> pollIndexStatus();

// Polls the app's status until the walk ends ("indexed: " line), the process-wide command
// deadline passes ("still indexing" line), or 15 polls in a row show nothing happening (the
// "error: " line, then BareFailure). A transport error of a poll passes through.
void waitForIndexing(IndexingWatch watch, const PollPacing& pacing = {});

// Polls the app's status until the Everything walk is over or the command deadline passes.
// Nothing ends it early but that: a poll that fails is only a poll skipped.
void waitForEverything(const PollPacing& pacing = {});

}  // namespace vantle::commands
