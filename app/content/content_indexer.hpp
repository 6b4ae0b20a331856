// The content indexer's work: which files to read, when, and what the index keeps of them. It
// runs in a process of its own at idle priority (content_main), one file at a time, so it never
// takes more than one core; the reading itself happens in the sandboxed extractor, behind
// `Reader`.
//
// Files arrive two ways. A sync offers every file of the app's scopes with its time and size;
// those the index holds at that time and size already are left alone (a restart picks up where
// it stopped, and what changed while the app was away is read again), the others wait in the
// backlog, read in the order offered. Live changes come one path at a time: a changed file is
// read after a short quiet spell (kQuiet), so a burst of writes costs one read, and at most once
// a minute (kReread), so a file written a thousand times a minute is read once a minute; these go
// before the backlog. A file that could not be read is kept as failed with its reason, and not
// read again until it changes. Once a sync is over, a sweep goes through the documents a batch at
// a time and drops those whose file is gone.
//
// Changes reach the database in commits: after so many files or so much text (Xapian holds what
// is not committed in memory), so many seconds into a run of work, and whenever nothing more is
// due, so that a live change is searchable as soon as it is read. While the machine runs on battery nothing is read; the work waits.
#pragma once

#include <xapian.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "app/content/readers/document_reader.hpp"

namespace vantle::app::content {

struct ContentStatus {
  uint64_t indexed = 0;  // files whose text is held
  uint64_t waiting = 0;  // files to read, or read and not yet committed
  uint64_t skipped = 0;
  uint64_t failed = 0;
  uint64_t bytes = 0;    // the database's size on disk
  bool onBattery = false;
  bool syncing = false;  // the app has not finished offering its files
  uint64_t syncsDone = 0;  // syncs finished since the indexer started
};

class ContentIndexer {
 public:
  using Reader = std::function<ReadOutcome(const std::string& path)>;
  struct Options {
    std::string folder;  // the database's folder, made when missing
    Reader reader;
    std::function<double()> clock;      // steady seconds; the steady clock when empty
    std::function<bool()> onBattery;    // never when empty
    double quietSeconds = 0.5;
    double rereadSeconds = 60;
    size_t commitEvery = 500;
    // Text read since the last commit past which the indexer commits: Xapian holds what is not
    // committed in memory, several times the text's size.
    size_t commitBytes = 8u << 20;
    double commitSeconds = 5;
  };

  explicit ContentIndexer(Options options);

  void startSync();
  // A file of the app's scopes, with the modification time (seconds, as the name index keeps
  // it) and size it has now.
  void offer(const std::string& path, int64_t modified, uint64_t size);
  void finishSync();
  void changed(const std::string& path);
  void removed(const std::string& path);
  // Forgets everything; the caller syncs again.
  void rebuild();

  // Does one piece of work. Returns how many seconds until more is due: 0 for at once, nothing
  // when nothing waits (a change or a sync brings more).
  std::optional<double> work();
  // Commits what is not yet in the database.
  void commit();

  ContentStatus status() const;

 private:
  double now() const;
  void read(const std::string& path);
  bool sweepSome();
  void noteChange();

  Options options_;
  std::unique_ptr<Xapian::WritableDatabase> database_;
  std::deque<std::string> backlog_;
  // Live changes: when each is due.
  std::unordered_map<std::string, double> due_;
  // When each file was last read, for the files read within the reread spell.
  std::unordered_map<std::string, double> lastRead_;
  bool syncing_ = false;
  uint64_t syncsDone_ = 0;
  std::optional<Xapian::docid> sweepFrom_;
  size_t uncommitted_ = 0;
  size_t uncommittedBytes_ = 0;
  std::optional<double> firstUncommitted_;
  bool onBattery_ = false;
  double batteryCheckedAt_ = -1e9;
};

}  // namespace vantle::app::content
