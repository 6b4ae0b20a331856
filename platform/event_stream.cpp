// A replay of the file event history on a worker thread.
#include "platform/event_stream.hpp"

#include <algorithm>

#include "platform/paths.hpp"

namespace vantle::platform {
namespace {

// Hands stored events to a callback on a worker thread. The start call checks that a history
// exists, then the worker filters each batch and closes with one event for "/". Stream and worker
// share a stop flag, polled before and after each batch.
constexpr uint32_t kDropped = kEventUserDropped | kEventKernelDropped | kEventIdsWrapped;

}  // namespace

namespace {

// Reads the history on the worker, filters and forwards it, and ends it with history-done.
void replayHistory(const std::string& folder, uint64_t since,
                   const std::vector<std::string>& excluding, const EventStream::Batch& batch,
                   const std::atomic<bool>& stopping) {
  uint64_t lastId = since;
  std::vector<HistoryEvent> kept;
  HistoryRead read = readHistory(folder, since, [&](std::span<const HistoryEvent> events) -> bool {
    if (stopping.load(std::memory_order_relaxed)) return false;
    if (events.empty()) return true;
    // Taken before filtering, so the closing ID covers excluded events too: from 10, a wholly
    // excluded batch 11 to 13 still ends at 13.
    lastId = std::max(lastId, events.back().id);
    if (excluding.empty()) {
      batch(events);
    } else {
      // The copies' paths die with this callback, so they are refilled and delivered within it.
      kept.clear();
      for (const HistoryEvent& event : events) {
        bool excluded =
            (event.flags & kDropped) == 0 &&
            std::any_of(excluding.begin(), excluding.end(),
                        [&](const std::string& folder) { return isWithin(event.path, folder); });
        if (!excluded) kept.push_back(event);
      }
      if (!kept.empty()) batch(kept);
    }
    return !stopping.load(std::memory_order_relaxed);
  });
  // A stop may come after the last batch, with the read still complete; no closing event follows
  // then.
  if (read == HistoryRead::stopped || stopping.load()) return;
  // A history that went away under the reader cannot say what happened: that is dropped history.
  HistoryEvent done;
  done.id = lastId;
  done.flags = read == HistoryRead::complete ? kEventHistoryDone : kEventUserDropped;
  done.path = "/";
  batch(std::span<const HistoryEvent>(&done, 1));
}

}  // namespace

std::unique_ptr<EventStream> EventStream::start(const std::string& folder, uint64_t since,
                                                std::vector<std::string> excluding, Batch batch) {
  if (readHistoryPosition(folder).uuid.empty()) return nullptr;
  return startWork([folder, since, excluding = std::move(excluding),
                    batch = std::move(batch)](const std::atomic<bool>& stopping) {
    replayHistory(folder, since, excluding, batch, stopping);
  });
}

std::unique_ptr<EventStream> EventStream::startWork(Work work) {
  std::unique_ptr<EventStream> stream(new EventStream());
  // The thread holds a plain pointer: the heap object stays put when its unique_ptr moves, and the
  // destructor joins before freeing it.
  stream->worker_ =
      std::thread([stream = stream.get(), work = std::move(work)] { work(stream->stopping_); });
  return stream;
}

void EventStream::stop() {
  stopping_ = true;
  // A later call finds nothing to join. The worker itself must not call this, since a thread
  // cannot join itself.
  if (worker_.joinable()) worker_.join();
}

EventStream::~EventStream() { stop(); }

}  // namespace vantle::platform
