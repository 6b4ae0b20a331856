// `vantle changes list`: what the app's live index recorded, once or as it happens.
//
// The app keeps the list; the tool asks for what was recorded since a point in time. Follow mode
// tells new changes from those already printed only by that point: each poll asks from the
// previous answer's "now", the app's own clock, so a local clock that runs ahead or behind the
// app's neither repeats nor loses changes. Only when the app sends no usable "now" does the local
// clock stand in.
#include "commands/changes_list.hpp"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "commands/management_request.hpp"
#include "link/output.hpp"
#include "link/send.hpp"

namespace vantle::commands {
namespace {

link::VantleResponse askForChanges(const ChangesListing& listing, double start) {
  link::VantleRequest request;
  request.command = link::VantleCommand::changes;
  request.action = "list";
  request.maxResults = listing.count;
  request.verbose = listing.all;
  request.since = start;
  return link::sendRequest(request, kManagementTimeout);
}

}  // namespace

double nextChangesStart(const std::optional<std::string>& payload, double localNow) {
  if (!payload) return localNow;
  auto document = nlohmann::json::parse(*payload, nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) return localNow;
  auto now = document.find("now");
  if (now == document.end() || !now->is_number()) return localNow;
  double appNow = now->get<double>();
  // A number too large for a double reads as infinity, which no request can carry.
  return std::isfinite(appNow) ? appNow : localNow;
}

void listChanges(const ChangesListing& listing, const PollPacing& pacing) {
  double now = pacing.now();
  double start = listing.since ? now - *listing.since : 0;
  if (listing.duration) {
    start = listing.since ? now - *listing.since : now;
    if (*listing.duration > 0) pacing.sleep(*listing.duration);
  }
  link::VantleResponse response = askForChanges(listing, start);

  if (!listing.follow) {
    if (listing.json) {
      link::printLine(response.payload.value_or("{}"));
    } else {
      bool hasStatus = response.status && !response.status->empty();
      link::printLine(hasStatus ? *response.status : "No changes");
    }
    return;
  }
  while (true) {
    if (response.status && !response.status->empty()) {
      link::printLine(listing.json ? response.payload.value_or("{}") : *response.status);
      // Whoever reads a followed list reads it line by line, often through a pipe; once nobody
      // can, following is over (the caller reports why).
      if (link::flushOut()) return;
    }
    start = nextChangesStart(response.payload, pacing.now());
    pacing.sleep(pacing.interval);
    response = askForChanges(listing, start);
  }
}

}  // namespace vantle::commands
