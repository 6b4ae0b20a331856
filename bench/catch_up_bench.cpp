// How fast catch-up replays the file event history into the change journal, and how long writing
// a journal of the largest size it keeps takes. See README.md.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "link/change_journal.hpp"
#include "catchup/replay.hpp"
#include "platform/event_history.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// The two goals only decide whether the report says "met" or "not met"; missing one leaves the
// exit status at 0.
constexpr double kGoalEventsPerSecond = 5e6;
constexpr double kGoalJournalSeconds = 1.0;
// Fewer files than events, so that folding has repeats to merge: the default 10,000,000 events
// touch each path 50 times.
constexpr int kDistinctFiles = 200000;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A path of about 60 bytes, one of kDistinctFiles.
std::string pathFor(long i) {
  // The folder comes from the already reduced file number, so a file stays in one folder each time
  // it recurs: i = 200998 gives document 000998 in folder-001, as does i = 998.
  char path[96];
  std::snprintf(path, sizeof path,
                "/home/demo/Projects/vantle-bench/folder-%03d/document-%06ld.txt",
                static_cast<int>(i % kDistinctFiles % 997), i % kDistinctFiles);
  return path;
}

// Sums regular files at any depth; a folder that does not exist makes the iterator throw.
uint64_t folderBytes(const std::string& folder) {
  uint64_t bytes = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) bytes += entry.file_size();
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  // atol gives 0 for text that is not a number, so such an argument ends in the usage message too.
  long events = argc > 1 ? std::atol(argv[1]) : 10'000'000;
  if (events < 1) {
    std::fprintf(stderr, "usage: catch_up_bench [events]\n");
    return 64;
  }
  // mkdtemp replaces the X's in place, so root holds the real folder name afterwards and the paths
  // below must be built after the call.
  std::string root = std::filesystem::temp_directory_path() / "vantle-catch-up-bench-XXXXXX";
  if (::mkdtemp(root.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  std::string history = root + "/history";
  std::string cache = root + "/cache";

  std::printf("writing a history of %ld events...\n", events);
  {
    // Large enough that the size bound keeps every event.
    vantle::platform::HistoryWriter writer(history, 64ull << 30);
    for (long i = 0; i < events; ++i) {
      writer.append(pathFor(i), vantle::platform::kEventModified | vantle::platform::kEventIsFile);
    }
    // Flushed, and the writer destroyed at the end of this block, before the history's size is
    // measured and the history is read back.
    writer.flush();
  }
  double bytesPerEvent = static_cast<double>(folderBytes(history)) / static_cast<double>(events);

  // The reader alone, each event only counted, to tell its share from the folding's.
  long read = 0;
  Clock::time_point start = Clock::now();
  // Inside the lambda, events is the batch just read and hides the outer count.
  vantle::platform::readHistory(history, 0, [&read](auto events) {
    read += static_cast<long>(events.size());
    return true;
  });
  double readSeconds = secondsSince(start);

  vantle::catchup::Replay replay;
  start = Clock::now();
  bool ended = vantle::catchup::runReplay(replay, vantle::catchup::historyStream(history), 600);
  double replaySeconds = secondsSince(start);
  // The rate below divides by the requested count, so a replay that stopped early would look
  // faster than it was.
  if (!ended || replay.events != events) {
    std::fprintf(stderr, "the replay did not take every event (%ld of %ld)\n", replay.events,
                 events);
    std::filesystem::remove_all(root);
    return 1;
  }
  double rate = static_cast<double>(events) / replaySeconds;

  vantle::link::ChangeJournal journal;
  journal.header = {1, 2, "bench", "", false, 0};
  journal.changes.reserve(vantle::link::kMaxJournalPaths);
  // The number in each name makes every path distinct, so no merge folds two together and the
  // journal reaches its full size.
  for (size_t i = 0; i < vantle::link::kMaxJournalPaths; ++i) {
    char path[96];
    std::snprintf(path, sizeof path, "/home/demo/Projects/vantle-bench/folder-%03zu/file-%07zu.txt",
                  i % 997, i);
    journal.changes.merge(path, vantle::platform::kEventCreated);
  }
  // The bytes alone first, to tell the encoding's share from the write's (which syncs to disk).
  start = Clock::now();
  size_t journalBytes = vantle::link::encodeJournal(journal).size();
  double encodeSeconds = secondsSince(start);
  start = Clock::now();
  vantle::link::writeJournal(cache, journal);
  double journalSeconds = secondsSince(start);
  // Everything printed from here on is already in memory.
  std::filesystem::remove_all(root);

  std::printf("history: %.1f bytes per event\n", bytesPerEvent);
  std::printf("reading alone: %.2f million events/s\n",
              static_cast<double>(read) / readSeconds / 1e6);
  std::printf(
      "replay: %ld events into %zu paths in %.2f s: %.2f million events/s (goal %.0f): %s\n",
      events, replay.changes.size(), replaySeconds, rate / 1e6, kGoalEventsPerSecond / 1e6,
      rate >= kGoalEventsPerSecond ? "met" : "not met");
  std::printf("journal of %zu paths (%.0f MB) written in %.3f s (goal under %.0f s): %s\n",
              journal.changes.size(), static_cast<double>(journalBytes) / 1e6, journalSeconds,
              kGoalJournalSeconds, journalSeconds < kGoalJournalSeconds ? "met" : "not met");
  std::printf("  of which encoding alone: %.3f s\n", encodeSeconds);
  return 0;
}
