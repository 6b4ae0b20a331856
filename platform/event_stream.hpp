// A replay of the file event history from an event ID, delivered in batches on a worker thread:
// what catch-up listens to while the app is closed.
//
// The stream delivers the events after the start ID in order, leaves out those below the
// excluded folders (never the dropped-history events, which concern the whole history), and ends
// with one history-done event carrying the last ID it read. A reader that finds the history gone
// or of another format reports the gap as user-dropped, as the history reader does.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/event_history.hpp"

namespace vantle::platform {

class EventStream {
 public:
  using Batch = std::function<void(std::span<const HistoryEvent>)>;

  // Starts the worker; nothing when there is no history in `folder` to replay.
  static std::unique_ptr<EventStream> start(const std::string& folder, uint64_t since,
                                            std::vector<std::string> excluding, Batch batch);
  // Runs `work` on the worker instead; it should return soon after `stopping` turns true. For
  // streams of another source, and for tests.
  using Work = std::function<void(const std::atomic<bool>& stopping)>;
  static std::unique_ptr<EventStream> startWork(Work work);

  // Stops the worker and waits for it: once this returns, no batch is being delivered and none
  // will be.
  void stop();
  ~EventStream();

  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;

 private:
  EventStream() = default;

  std::atomic<bool> stopping_{false};
  std::thread worker_;
};

}  // namespace vantle::platform
