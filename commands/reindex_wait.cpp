// Following a reindex until it ends: the wait loops of `vantle reindex --wait`.
//
// The app's status answer does not say which walk the reindex request started, so the wait works
// it out from what it sees, one status poll a second.
//
// A wait is either specific (the user named scopes or volume paths) or not. A specific wait looks
// only at those scopes and volumes and calls it activity when any of them is indexing. Otherwise
// the wait looks at every scope or volume that is indexing now or was seen indexing earlier in
// this wait, and goes by the app's overall state instead.
//
// The wait begins waiting for activity. The first poll that shows activity turns it to following,
// and the first poll after that which shows none ends it with the "indexed:" line. Polls that show
// nothing while still waiting for activity count as idle; 15 in a row end the wait with an error
// (a reindex the app never started must not hang a script). Polls the app did not answer, or
// answered unreadably, count for nothing either way.
//
// A short walk can start and finish between two polls, so that no poll ever sees it indexing.
// A specific wait therefore also checks, while waiting for activity, whether every named scope
// and volume that reports a finish time now reports one later than the baseline taken before the
// request; then the walk has happened and the wait ends as if it had followed it. A wait that
// names only volume paths ends on its volumes alone the same way: a volume's finish time is as
// good a witness as a scope's, and without it a small drive walked within a second would be
// reported as never walked.
//
// The MCP runner may set a command deadline; once it has passed, the wait hands back a line that
// says the walk goes on, and succeeds: the walk was started, only the watching stops.
#include "commands/reindex_wait.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "link/command_deadline.hpp"
#include "link/errors.hpp"
#include "link/output.hpp"
#include "link/send.hpp"
#include "platform/line_end_on_signal.hpp"

namespace vantle::commands {
namespace {

constexpr double kStatusPollTimeout = 5;
constexpr int kIdlePollLimit = 15;
// Carriage return, then "clear to the end of the line": the progress line is redrawn in place.
constexpr const char* kRedrawLine = "\r\033[K";

std::string asciiLowercased(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Whole seconds from `start` to `now`, the fraction dropped; never negative, even when the wall
// clock was set back meanwhile.
std::string wholeSecondsBetween(double start, double now) {
  double seconds = now - start;
  if (!(seconds > 0)) return "0";
  seconds = std::min(seconds, 1e15);
  return std::to_string(static_cast<int64_t>(seconds));
}

// Counts from the app added without overflowing: odd answers must not make odd arithmetic.
int64_t addCounts(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return sum;
}

bool isFreshSince(const std::optional<double>& lastIndexedAt,
                  const std::map<std::string, double>& baseline, const std::string& key) {
  if (!lastIndexedAt) return false;
  auto found = baseline.find(key);
  return *lastIndexedAt > (found == baseline.end() ? 0.0 : found->second);
}

// A progress segment: "[name] " and what the scope or volume is doing, or nothing.
template <typename Status>
void appendSegment(std::vector<std::string>& segments, const Status& item, bool seen) {
  if (item.operationCount) {
    segments.push_back("[" + item.name + "] " + std::to_string(*item.operationCount) + " files");
  } else if (item.operation) {
    segments.push_back("[" + item.name + "] " + *item.operation);
  } else if (!item.indexing && seen) {
    segments.push_back("[" + item.name + "] " + std::to_string(item.count) + " files");
  }
}

// The state of one waitForIndexing run, and the decisions of each poll.
class IndexingWait {
 public:
  explicit IndexingWait(IndexingWatch watch)
      : watch_(std::move(watch)),
        specific_(!watch_.pendingScopes.empty() || !watch_.pendingVolumes.empty()) {}

  enum class Verdict { keepWaiting, finish, fail };

  Verdict consider(const link::VantleResponse& response) {
    selectRelevant(response);
    for (const auto& scope : scopes_) {
      if (scope.indexing) seenScopes_.insert(scope.rawValue);
    }
    for (const auto& volume : volumes_) {
      if (volume.indexing) seenVolumes_.insert(volume.path);
    }
    link::writeErr(std::string(kRedrawLine) + progressText(response));
    sumCounts();
    return specific_ ? decideSpecific() : decideAny(response);
  }

  // The "indexed: " figure: the entries of what was walked, or, when the app counts none yet,
  // the files the walks went through.
  int64_t entries() const { return total_ >= 1 ? total_ : walked_; }

 private:
  void selectRelevant(const link::VantleResponse& response) {
    scopes_.clear();
    volumes_.clear();
    for (const auto& scope : response.scopes.value_or(std::vector<link::VantleScopeStatus>{})) {
      bool relevant = specific_ ? watch_.pendingScopes.count(asciiLowercased(scope.rawValue)) ||
                                      watch_.pendingScopes.count(asciiLowercased(scope.name))
                                : scope.indexing || seenScopes_.count(scope.rawValue);
      if (relevant) scopes_.push_back(scope);
    }
    for (const auto& volume : response.volumes.value_or(std::vector<link::VantleVolumeStatus>{})) {
      bool relevant = specific_ ? watch_.pendingVolumes.count(volume.path) ||
                                      watch_.pendingVolumes.count("/Volumes/" + volume.name)
                                : volume.indexing || seenVolumes_.count(volume.path);
      if (relevant) volumes_.push_back(volume);
    }
  }

  std::string progressText(const link::VantleResponse& response) const {
    std::vector<std::string> segments;
    for (const auto& scope : scopes_) {
      appendSegment(segments, scope, seenScopes_.count(scope.rawValue) > 0);
    }
    for (const auto& volume : volumes_) {
      appendSegment(segments, volume, seenVolumes_.count(volume.path) > 0);
    }
    std::string text;
    for (const auto& segment : segments) text += (text.empty() ? "" : "  ") + segment;
    if (!text.empty()) return text;
    if (response.operation && !response.operation->empty()) return *response.operation;
    return "indexing...";
  }

  void sumCounts() {
    walked_ = 0;
    total_ = 0;
    for (const auto& scope : scopes_) {
      walked_ = addCounts(walked_, scope.operationCount.value_or(0));
      total_ = addCounts(total_, scope.count);
    }
    for (const auto& volume : volumes_) {
      walked_ = addCounts(walked_, volume.operationCount.value_or(0));
      total_ = addCounts(total_, volume.count);
    }
  }

  Verdict activity() {
    following_ = true;
    idlePolls_ = 0;
    return Verdict::keepWaiting;
  }

  Verdict idle() { return ++idlePolls_ >= kIdlePollLimit ? Verdict::fail : Verdict::keepWaiting; }

  Verdict decideAny(const link::VantleResponse& response) {
    if (response.state == "indexing" || response.state == "background indexing") return activity();
    return following_ ? Verdict::finish : idle();
  }

  Verdict decideSpecific() {
    bool indexing =
        std::any_of(scopes_.begin(), scopes_.end(), [](const auto& s) { return s.indexing; }) ||
        std::any_of(volumes_.begin(), volumes_.end(), [](const auto& v) { return v.indexing; });
    if (indexing) return activity();
    if (following_) return Verdict::finish;
    return walkEndedUnseen() ? Verdict::finish : idle();
  }

  // Whether every named scope and volume that has a finish time, now or in the baseline, has
  // finished a walk since the baseline; false when none has any.
  bool walkEndedUnseen() const {
    int taken = 0;
    bool allFresh = true;
    for (const auto& scope : scopes_) {
      std::string key = asciiLowercased(scope.rawValue);
      if (!watch_.scopeBaseline.count(key) && !scope.lastIndexedAt) continue;
      ++taken;
      allFresh = allFresh && isFreshSince(scope.lastIndexedAt, watch_.scopeBaseline, key);
    }
    for (const auto& volume : volumes_) {
      if (!watch_.volumeBaseline.count(volume.path) && !volume.lastIndexedAt) continue;
      ++taken;
      allFresh = allFresh && isFreshSince(volume.lastIndexedAt, watch_.volumeBaseline, volume.path);
    }
    return taken > 0 && allFresh;
  }

  IndexingWatch watch_;
  bool specific_;
  std::set<std::string> seenScopes_;
  std::set<std::string> seenVolumes_;
  bool following_ = false;
  int idlePolls_ = 0;
  // The relevant scopes and volumes of the latest poll, and their summed counts.
  std::vector<link::VantleScopeStatus> scopes_;
  std::vector<link::VantleVolumeStatus> volumes_;
  int64_t walked_ = 0;
  int64_t total_ = 0;
};

}  // namespace

std::optional<link::VantleResponse> pollIndexStatus() {
  link::VantleRequest request;
  request.command = link::VantleCommand::status;
  auto reply = link::sendDirect(request, kStatusPollTimeout);
  if (!reply) return std::nullopt;
  return link::decodeResponse(*reply);
}

IndexingWatch IndexingWatch::of(const std::vector<std::string>& scopeNames,
                                const std::vector<std::string>& volumePaths) {
  IndexingWatch watch;
  for (const auto& name : scopeNames) watch.pendingScopes.insert(asciiLowercased(name));
  watch.pendingVolumes.insert(volumePaths.begin(), volumePaths.end());
  return watch;
}

void IndexingWatch::recordBaseline(const link::VantleResponse& status) {
  for (const auto& scope : status.scopes.value_or(std::vector<link::VantleScopeStatus>{})) {
    if (scope.lastIndexedAt) scopeBaseline[asciiLowercased(scope.rawValue)] = *scope.lastIndexedAt;
  }
  for (const auto& volume : status.volumes.value_or(std::vector<link::VantleVolumeStatus>{})) {
    if (volume.lastIndexedAt) volumeBaseline[volume.path] = *volume.lastIndexedAt;
  }
}

void waitForIndexing(IndexingWatch watch, const PollPacing& pacing) {
  double startTime = watch.startTime;
  IndexingWait wait(std::move(watch));
  platform::LineEndOnSignal endLine(STDERR_FILENO);
  link::writeErr("indexing...");
  while (true) {
    if (link::commandDeadlinePassed()) {
      link::writeErr("\n");
      link::printLine("still indexing; the status command shows how far it got");
      return;
    }
    pacing.sleep(pacing.interval);
    std::optional<link::VantleResponse> response;
    try {
      response = pollIndexStatus();
    } catch (const link::TransportError&) {
      // The error's own line should not run on from the progress line.
      link::writeErr("\n");
      throw;
    }
    if (!response) continue;
    switch (wait.consider(*response)) {
      case IndexingWait::Verdict::keepWaiting:
        continue;
      case IndexingWait::Verdict::finish:
        link::writeErr("\n");
        link::printLine("indexed: " + std::to_string(wait.entries()) + " entries in " +
                        wholeSecondsBetween(startTime, pacing.now()) + "s");
        return;
      case IndexingWait::Verdict::fail:
        link::writeErr("\n");
        link::printErrorLine("error: no indexing activity observed within " +
                             std::to_string(kIdlePollLimit) + "s");
        throw link::BareFailure{};
    }
  }
}

void waitForEverything(const PollPacing& pacing) {
  double startTime = pacing.now();
  bool drewProgress = false;
  platform::LineEndOnSignal endLine(STDERR_FILENO);
  std::optional<link::VantleResponse> last;
  while (true) {
    if (link::commandDeadlinePassed()) {
      link::printLine("still indexing everything; the status command shows how far it got");
      return;
    }
    pacing.sleep(pacing.interval);
    std::optional<link::VantleResponse> response;
    try {
      response = pollIndexStatus();
    } catch (const link::TransportError&) {
      continue;  // the walk goes on in the app whether or not this poll got through
    }
    if (!response) continue;
    if (response->everything != "indexing") {
      last = std::move(response);
      break;
    }
    int64_t entries = response->everythingWalked.value_or(response->everythingCount.value_or(0));
    link::writeErr(std::string(kRedrawLine) + "indexing everything: " + std::to_string(entries) +
                   " entries (" + wholeSecondsBetween(startTime, pacing.now()) + "s)");
    drewProgress = true;
  }
  if (drewProgress) link::writeErr("\n");
  link::printLine("everything: " + std::to_string(last->everythingCount.value_or(0)) +
                  " entries in " + wholeSecondsBetween(startTime, pacing.now()) + "s");
}

}  // namespace vantle::commands
