// `vantle changes list`: what the app's live index recorded, once or as it happens.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "commands/poll_pacing.hpp"

namespace vantle::commands {

struct ChangesListing {
  std::optional<double> since;     // only changes from the last N seconds
  std::optional<double> duration;  // wait this long first, then list what changed meanwhile
  bool follow = false;
  int64_t count = 200;
  bool all = false;
  bool json = false;
};

// Asks and prints. Without `follow` it returns after one answer; with it, it keeps asking every
// `pacing.interval` seconds and returns only by throwing the CLIError of a failed request.
void listChanges(const ChangesListing& listing, const PollPacing& pacing = {});

// Where the next follow poll starts: the app's clock, the number "now" in the payload's JSON
// object, when it has one that is finite; otherwise `localNow`.
double nextChangesStart(const std::optional<std::string>& payload, double localNow);

}  // namespace vantle::commands
