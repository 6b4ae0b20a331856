// Replaying the file event history into the change journal: which events count, how they fold
// into the journal, and the step that extends or begins the journal and writes it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <semaphore>
#include <string>
#include <string_view>
#include <vector>

#include "link/change_journal.hpp"
#include "catchup/saved_state.hpp"
#include "platform/event_stream.hpp"
#include "platform/log_sink.hpp"

namespace vantle::catchup {

// The change journal is what catch-up writes and the app reads.
using link::ChangeJournal;
using link::JournalHeader;
using link::kMaxJournalPaths;
using link::kReferenceDateOffset;
using link::PathFlags;
using link::readJournal;
using link::readJournalHeader;
using link::writeJournal;

// When the history is this far past the journal's end, replaying it would take longer than
// walking: the app is left to walk.
inline constexpr uint64_t kMaxEventsBehind = 100'000'000;
inline constexpr double kReplayTimeoutSeconds = 600;

// One replay. While the stream runs only its worker writes these; the waiting thread reads them
// after the stream has stopped.
struct Replay {
  PathFlags changes;
  uint64_t lastID = 0;
  long events = 0;
  bool lost = false;
  uint64_t since = 0;
  std::vector<std::string> excluding;
  std::binary_semaphore finishedSignal{0};
  bool finished = false;
};

// The path as the journal keeps it: without a final "/", a firmlinked data-volume path
// (/System/Volumes/Data/...) as the path the user sees, and none for paths that name no user
// file: "", "/", the other /System/Volumes/ folders and /dev/.
std::optional<std::string_view> normalizeEventPath(std::string_view path);

// Folds one event into the replay.
void handleEvent(Replay& replay, std::string_view path, uint32_t flags, uint64_t id);

// Starts the stream of events after `since` that feeds a replay; nothing when it cannot start.
using StreamOpener = std::function<std::unique_ptr<platform::EventStream>(
    uint64_t since, std::vector<std::string> excluding, platform::EventStream::Batch batch)>;
// The history in `historyFolder`.
StreamOpener historyStream(const std::string& historyFolder);

// Replays the stream after `replay.since`. True when it ended by itself before `timeoutSeconds`;
// false when the time ran out or the stream did not start.
bool runReplay(Replay& replay, const StreamOpener& open, double timeoutSeconds);

// Where and against what one update runs.
struct JournalUpdate {
  std::string cacheFolder;
  StreamOpener openStream;
  HistoryIdentity identity;
  std::vector<std::string> excluding;
  std::function<double()> clock;  // the wall clock, seconds since 1970
  double timeoutSeconds = kReplayTimeoutSeconds;
  platform::LogSink* log = nullptr;
};

// Extends the journal (or begins a new one at `since`), replays into it and writes it. Throws
// only what writeJournal throws.
void updateJournal(uint64_t since, const JournalUpdate& update);

}  // namespace vantle::catchup
