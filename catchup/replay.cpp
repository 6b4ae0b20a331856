// Replaying the file event history into the change journal.
#include "catchup/replay.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cinttypes>
#include <cstdio>

#include "platform/event_stream.hpp"

namespace vantle::catchup {
namespace {

constexpr uint32_t kHistoryLost =
    platform::kEventUserDropped | platform::kEventKernelDropped | platform::kEventIdsWrapped;
constexpr std::string_view kDataVolume = "/System/Volumes/Data";

void finish(Replay& replay, bool lost) {
  if (lost) replay.lost = true;
  replay.finished = true;
  replay.finishedSignal.release();
}

template <typename... Values>
std::string format(const char* pattern, Values... values) {
  char text[512];
  std::snprintf(text, sizeof text, pattern, values...);
  return text;
}

}  // namespace

std::optional<std::string_view> normalizeEventPath(std::string_view path) {
  if (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path.starts_with("/System/Volumes/Data/")) return path.substr(kDataVolume.size());
  if (path.empty() || path == "/" || path.starts_with("/System/Volumes/") ||
      path.starts_with("/dev/")) {
    return std::nullopt;
  }
  return path;
}

namespace {

// An event's path as the journal keeps it, with its hash, worked out ahead of folding it.
struct Prepared {
  std::optional<std::string_view> kept;
  uint64_t hash = 0;
};

Prepared prepare(std::string_view path) {
  Prepared prepared{normalizeEventPath(path)};
  if (prepared.kept) prepared.hash = PathFlags::hashOf(*prepared.kept);
  return prepared;
}

void fold(Replay& replay, std::string_view path, uint32_t flags, uint64_t id,
          const Prepared& prepared) {
  if (replay.finished) return;
  if (flags & platform::kEventHistoryDone) {
    replay.lastID = std::max(replay.lastID, id);
    finish(replay, false);
    return;
  }
  if (flags & kHistoryLost) {
    finish(replay, true);
    return;
  }
  // A folder to walk is an ordinary change, except the whole volume: that is the history lost.
  if ((flags & platform::kEventMustScan) &&
      (path == "/" || path == kDataVolume || path == "/System/Volumes/Data/")) {
    finish(replay, true);
    return;
  }
  ++replay.events;
  replay.lastID = std::max(replay.lastID, id);
  if (!prepared.kept) return;
  if (replay.changes.merge(*prepared.kept, prepared.hash, flags) &&
      replay.changes.size() > kMaxJournalPaths) {
    finish(replay, true);
  }
}

// Folds a batch in runs: the journal's table is far larger than the processor's caches, so the
// slots and then the paths of a whole run are asked for first, and folding an event seldom
// waits for memory.
void foldBatch(Replay& replay, std::span<const platform::HistoryEvent> events) {
  constexpr size_t kRun = 32;
  std::array<Prepared, kRun> prepared;
  for (size_t start = 0; start < events.size(); start += kRun) {
    size_t count = std::min(kRun, events.size() - start);
    for (size_t i = 0; i < count; ++i) {
      prepared[i] = prepare(events[start + i].path);
      if (prepared[i].kept) replay.changes.prefetchSlot(prepared[i].hash);
    }
    for (size_t i = 0; i < count; ++i) {
      if (prepared[i].kept) replay.changes.prefetchPath(prepared[i].hash);
    }
    for (size_t i = 0; i < count; ++i) {
      const platform::HistoryEvent& event = events[start + i];
      fold(replay, event.path, event.flags, event.id, prepared[i]);
    }
  }
}

}  // namespace

void handleEvent(Replay& replay, std::string_view path, uint32_t flags, uint64_t id) {
  fold(replay, path, flags, id, prepare(path));
}

StreamOpener historyStream(const std::string& historyFolder) {
  return [historyFolder](uint64_t since, std::vector<std::string> excluding,
                         platform::EventStream::Batch batch) {
    return platform::EventStream::start(historyFolder, since, std::move(excluding),
                                        std::move(batch));
  };
}

bool runReplay(Replay& replay, const StreamOpener& open, double timeoutSeconds) {
  auto stream = open(
      replay.since, replay.excluding,
      [&replay](std::span<const platform::HistoryEvent> events) { foldBatch(replay, events); });
  if (!stream) return false;
  bool ended = replay.finishedSignal.try_acquire_for(
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(std::max(0.0, timeoutSeconds))));
  // Stopping waits for the worker, so nothing touches the replay once this returns.
  stream->stop();
  return ended;
}

void updateJournal(uint64_t since, const JournalUpdate& update) {
  const HistoryIdentity& identity = update.identity;
  std::optional<ChangeJournal> existing = readJournal(update.cacheFolder);
  ChangeJournal journal;
  // A journal is extended only when it covers the oldest saved index's position, on this same
  // system and history, and was not lost.
  if (existing && !existing->header.lost && existing->header.system == identity.system &&
      existing->header.fseventsUUID == identity.fseventsUUID &&
      identity.currentEventId >= existing->header.end && since >= existing->header.start &&
      existing->header.end >= since) {
    journal = std::move(*existing);
  } else {
    journal.header = {since,           since,
                      identity.system, identity.fseventsUUID,
                      false,           update.clock() - kReferenceDateOffset};
  }

  // The current ID can lie below the journal's end only for a journal just begun above it.
  uint64_t behind = identity.currentEventId > journal.header.end
                        ? identity.currentEventId - journal.header.end
                        : 0;
  if (behind > kMaxEventsBehind) {
    if (update.log) {
      update.log->info(format("Catch-up: %llu events behind, left for Vantle to walk",
                              static_cast<unsigned long long>(behind)));
    }
    return;
  }

  auto started = std::chrono::steady_clock::now();
  Replay replay;
  replay.changes = std::move(journal.changes);
  replay.lastID = journal.header.end;
  replay.since = journal.header.end;
  replay.excluding = update.excluding;
  bool done = runReplay(replay, update.openStream, update.timeoutSeconds);

  journal.changes = std::move(replay.changes);
  journal.header.end = replay.lastID;
  journal.header.lost =
      journal.header.lost || replay.lost || journal.changes.size() > kMaxJournalPaths;
  if (journal.header.lost) journal.changes.clear();
  journal.header.lastRun = update.clock() - kReferenceDateOffset;
  writeJournal(update.cacheFolder, journal);

  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (update.log) {
    update.log->info(format("Catch-up: %ld events, %ld paths kept, %s in %.*fs%s", replay.events,
                            static_cast<long>(journal.changes.size()),
                            done ? "done" : "stopped early", 1, seconds,
                            journal.header.lost ? ", history lost" : ""));
  }
}

}  // namespace vantle::catchup
