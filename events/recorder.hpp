// The recorder: what the file watch reports below the user's folders, appended to the event
// history, and the loop that `vantle-events record` runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "platform/event_history.hpp"
#include "platform/file_watch.hpp"

namespace vantle::events {

class Recorder {
 public:
  // Opens the history in `historyFolder` (throws what platform::HistoryWriter throws, among
  // them errc::resource_unavailable_try_again when another recorder holds it) and an inotify
  // instance (throws std::system_error).
  explicit Recorder(const std::string& historyFolder,
                    uint64_t maxBytes = platform::HistoryWriter::kDefaultMaxBytes);

  // Records the time the recorder was down (not for a new history), then watches each root and
  // everything below it. The folders that could not be watched are recorded as user-dropped and
  // returned, for the messages.
  std::vector<platform::WatchFailure> start(const std::vector<std::string>& roots);

  // Readable when the watch has events pending.
  int fd() const;

  // Records what the watch has pending; returns how many events were appended.
  size_t pump();

  // Records events as the watch reports them, flags unchanged, except those of the history's own
  // folder: the recorder would otherwise record its own writes whenever the history lies in a
  // watched tree. Returns how many were appended.
  size_t record(std::span<const platform::FileEvent> events);

  void flush();
  const platform::HistoryPosition& position() const;

 private:
  std::string historyFolder_;
  platform::HistoryWriter writer_;
  std::optional<platform::FileWatch> watch_;
};

struct RecordOptions {
  std::vector<std::string> roots;  // absolute, without a trailing "/"
  std::string historyFolder;
  uint64_t maxBytes = platform::HistoryWriter::kDefaultMaxBytes;
  // The longest an event waits in memory before it is made durable.
  double flushSeconds = 1.0;
};

// Records until `stopFd` becomes readable. Prints "recording" on `out` once every watch is in
// place (and tells systemd READY=1), messages on `err`. Returns the exit status: 0 after a stop,
// 1 when the history cannot be opened (another recorder holds it) or written.
int runRecorder(const RecordOptions& options, std::ostream& out, std::ostream& err, int stopFd);

}  // namespace vantle::events
