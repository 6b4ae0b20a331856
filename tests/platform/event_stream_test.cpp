// Tests of the replay stream over a real history: order, exclusions, the closing event, and
// stopping it.
#include "platform/event_stream.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <mutex>

#include "tests/support/sandbox.hpp"

namespace vantle::platform {
namespace event_stream_test {
namespace {

// The path is an owned copy, so entries stay usable after the batch that brought them returns, and
// the defaulted equality lets one comparison check ids, flags, paths and order together.
struct Seen {
  uint64_t id;
  uint32_t flags;
  std::string path;
  bool operator==(const Seen&) const = default;
};

// Collects what a stream delivers and says when its history-done event came.
class Collector {
 public:
  // The callback captures this collector, so the collector has to outlive the stream. The tests
  // declare it before the stream, which is therefore destroyed first.
  EventStream::Batch batch() {
    return [this](std::span<const HistoryEvent> events) {
      std::lock_guard lock(mutex_);
      for (const HistoryEvent& event : events) {
        seen_.push_back({event.id, event.flags, std::string(event.path)});
        // Either flag releases the waiter, so a drop reported instead of the closing event fails
        // the comparison rather than hanging the test. The latch holds one count, so only one such
        // event may come.
        if (event.flags & (kEventHistoryDone | kEventUserDropped)) done_.count_down();
      }
    };
  }
  std::vector<Seen> waitForTheEnd() {
    // The wait comes before the lock: holding the mutex while waiting would block the callback
    // that has to count down.
    done_.wait();
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::vector<Seen> seen_;
  std::latch done_{1};
};

TEST(EventStreamTest, DeliversWhatFollowsTheStartLeavesOutExcludedFoldersAndEnds) {
  testing::Sandbox sandbox;
  std::string folder = sandbox.stateHome + "/history";
  {
    HistoryWriter writer(folder);
    writer.append("/home/demo/before", kEventCreated);                         // 1
    writer.append("/home/demo/a", kEventCreated | kEventIsFile);               // 2
    writer.append("/home/demo/skip/x", kEventModified);                        // 3
    writer.append("/home/demo/skip", kEventRemoved | kEventIsDir);             // 4
    writer.append("/home/demo/skipper", kEventModified);                       // 5
    writer.append("/home/demo/skip/y", kEventKernelDropped | kEventMustScan);  // 6
    writer.flush();
  }
  Collector collector;
  // Starting after id 1 leaves out the first event. The exclusion covers 3 and also 4, the folder
  // itself without its trailing slash, but not 5, which merely shares the letters. Event 6 lies
  // inside the excluded folder and still arrives, because it reports lost events and asks for a
  // scan. The closing event repeats the last id, 6.
  auto stream = EventStream::start(folder, 1, {"/home/demo/skip/"}, collector.batch());
  ASSERT_TRUE(stream);
  std::vector<Seen> seen = collector.waitForTheEnd();
  stream->stop();
  EXPECT_EQ(seen, (std::vector<Seen>{{2, kEventCreated | kEventIsFile, "/home/demo/a"},
                                     {5, kEventModified, "/home/demo/skipper"},
                                     {6, kEventKernelDropped | kEventMustScan, "/home/demo/skip/y"},
                                     {6, kEventHistoryDone, "/"}}));
}

TEST(EventStreamTest, AnEmptyReplayStillEndsWithTheStartId) {
  testing::Sandbox sandbox;
  std::string folder = sandbox.stateHome + "/history";
  {
    HistoryWriter writer(folder);
    writer.append("/home/demo/a", kEventCreated);
    writer.flush();
  }
  Collector collector;
  // The history's only event has id 1, which is also the start, so nothing is left to replay.
  auto stream = EventStream::start(folder, 1, {}, collector.batch());
  ASSERT_TRUE(stream);
  EXPECT_EQ(collector.waitForTheEnd(), (std::vector<Seen>{{1, kEventHistoryDone, "/"}}));
}

TEST(EventStreamTest, DoesNotStartWithoutAHistory) {
  testing::Sandbox sandbox;
  Collector collector;
  EXPECT_FALSE(EventStream::start(sandbox.stateHome + "/none", 0, {}, collector.batch()));
}

TEST(EventStreamTest, AfterStopNoBatchArrives) {
  std::atomic<int> batches = 0;
  std::latch started(1);
  auto stream = EventStream::startWork([&](const std::atomic<bool>& stopping) {
    started.count_down();
    while (!stopping) ++batches;
  });
  // Without this wait, stop could come before the work has begun, and the test would prove nothing
  // about a running loop.
  started.wait();
  stream->stop();
  int atStop = batches.load();
  EXPECT_EQ(batches.load(), atStop);
  stream->stop();  // a second stop is harmless
}

}  // namespace
}  // namespace event_stream_test
}  // namespace vantle::platform
