// The file event history: what `vantle-events record` saw happen below the user's folders, kept
// on disk so that catch-up can replay it while the app is closed.
//
// Every event has an ID (unsigned 64-bit, strictly growing, also across restarts of the
// recorder), the path it concerns and its flags. A history has an identity, a UUID made when it
// is created; a history that is reset gets a new one, so IDs of the old one are never read
// against the new. One writer appends, any number of readers read. The on-disk format is
// described in docs/platform.md.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/event_flags.hpp"

namespace vantle::platform {

struct HistoryEvent {
  uint64_t id = 0;
  uint32_t flags = 0;
  std::string_view path;  // valid only during the callback that delivers it
};

// ${XDG_STATE_HOME:-$HOME/.local/state}/vantle/event-history
std::string eventHistoryFolder();

// The history's identity and its last event ID: "" and 0 when there is no history in `folder`
// (or it cannot be read).
struct HistoryPosition {
  std::string uuid;
  uint64_t lastEventId = 0;
};
HistoryPosition readHistoryPosition(const std::string& folder);

// Appends to the history in `folder`, creating it (with a new identity) when there is none, or
// when its identity or all its events are gone.
// Appended events are durable up to the last `flush`; a process killed at any moment leaves a
// history that reads up to its last whole event.
class HistoryWriter {
 public:
  // Opens or creates the history; throws std::system_error when it cannot, when another
  // writer holds it (errc::resource_unavailable_try_again), or when the history has a newer
  // format (errc::not_supported; it is left untouched), or when the IDs a damaged end makes it
  // skip would pass the largest one (errc::value_too_large). Segments whose header is damaged
  // after the newest whole one are removed, as a reader skips them. The size bound is kept to
  // within one record.
  explicit HistoryWriter(const std::string& folder, uint64_t maxBytes = kDefaultMaxBytes);
  ~HistoryWriter();
  HistoryWriter(const HistoryWriter&) = delete;
  HistoryWriter& operator=(const HistoryWriter&) = delete;

  // Appends one event and returns its ID. A path holds any byte but NUL; one longer than 1 MiB
  // throws std::length_error. Throws std::system_error when the history cannot be written, and
  // (errc::value_too_large) when no ID is left above the last one: IDs never wrap.
  uint64_t append(std::string_view path, uint32_t flags);
  // Makes what was appended durable.
  void flush();
  const HistoryPosition& position() const;
  // True when this writer made the history (there was none, or it was unusable and started
  // over): there is then no time the recorder was down to account for.
  bool created() const;

  static constexpr uint64_t kDefaultMaxBytes = 256ull << 20;

 private:
  struct State;
  State* state_;
};

// How reading after a start ID ended.
enum class HistoryRead {
  complete,  // every event after the start ID was delivered
  stopped,   // the callback asked to stop
  missing,   // no history in the folder
};

// Delivers the events with an ID above `since`, in ID order, in batches of at most 4096, on the
// calling thread. Where events after `since` are no longer kept (the size bound dropped them, or
// the history was damaged), an event for "/" with user-dropped | must-scan and the ID of the first
// event that follows the gap comes before that event. A torn last record is not delivered.
// `batch` returns false to stop. Takes no lock: it may run while the writer appends.
HistoryRead readHistory(const std::string& folder, uint64_t since,
                        const std::function<bool(std::span<const HistoryEvent>)>& batch);

// A file of a history folder held in memory, by its name in the folder.
struct HistoryFile {
  std::string_view name;
  std::string_view bytes;
};
// The two readers over files in memory, read as a folder holding just those files would be (of
// two files with one name, the first): for a caller that has the bytes already, the fuzzer, so
// that it makes no file.
HistoryPosition readHistoryPosition(std::span<const HistoryFile> files);
HistoryRead readHistory(std::span<const HistoryFile> files, uint64_t since,
                        const std::function<bool(std::span<const HistoryEvent>)>& batch);

}  // namespace vantle::platform
