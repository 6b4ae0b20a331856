// The recorder with real inotify on temporary trees: what changes below the watched folders
// ends up in the history, and what the recorder could not follow ends up there as dropped.
#include "events/recorder.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/deadline.hpp"
#include "tests/support/sandbox.hpp"

namespace vantle::events {
namespace recorder_test {
namespace {

namespace fs = std::filesystem;
using platform::FileEvent;

// Generous: a loaded machine with two cores must not fail these.
constexpr double kPatience = 30;
// Marks a gap in the history. Tests compare it for equality where no other bit may be set, and add
// the folder bit where the gap concerns one folder.
constexpr uint32_t kDropped = platform::kEventUserDropped | platform::kEventMustScan;

// Holds its own copy of the path, so the events can be kept and compared after the callback that
// delivered them has returned.
struct Event {
  uint64_t id;
  uint32_t flags;
  std::string path;
};

// GoogleTest finds this through the namespace of `Event` when it prints one in a failure message.
// The stream is set back to decimal because it is shared with the text that follows.
[[maybe_unused]] void PrintTo(const Event& event, std::ostream* out) {
  *out << event.id << " " << event.path << " 0x" << std::hex << event.flags << std::dec;
}

// Returns the stored events with IDs above `since`, in the order they are read, so 0 gives all of
// them. It reads the files and not the recorder, which is why events must be flushed before they
// show up here.
std::vector<Event> history(const std::string& folder, uint64_t since = 0) {
  std::vector<Event> events;
  platform::readHistory(folder, since, [&](std::span<const platform::HistoryEvent> batch) {
    for (const auto& event : batch)
      events.push_back({event.id, event.flags, std::string(event.path)});
    return true;
  });
  return events;
}

// All the asked bits must be set on a single event, though it may carry more. Created on one event
// and modified on another do not add up to a match for both.
bool has(const std::vector<Event>& events, const std::string& path, uint32_t flags) {
  return std::any_of(events.begin(), events.end(), [&](const Event& event) {
    return event.path == path && (event.flags & flags) == flags;
  });
}

// The temporary stream closes at the end of the statement, so the file is complete before the
// caller's next step.
void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tree and the history are separate folders, so watching `root` alone does not touch the
    // recorder's own files.
    root = sandbox.root + "/tree";
    fs::create_directories(root + "/a");
    fs::create_directories(root + "/b");
    folder = sandbox.stateHome + "/vantle/event-history";
  }

  // Records what the watch reports, flushed, until `done` holds for the history.
  std::vector<Event> recordUntil(Recorder& recorder,
                                 const std::function<bool(const std::vector<Event>&)>& done) {
    const platform::Deadline deadline = platform::Deadline::after(kPatience);
    std::vector<Event> events = history(folder);
    // The history is checked before the first wait, so a condition that already holds returns at
    // once. At the deadline the loop just ends, and the caller has to check the result again.
    while (!done(events) && !deadline.passed()) {
      // Waits at most 100 milliseconds, so the deadline is looked at often even when no event
      // comes. The result of the wait is not needed, as the pump runs either way.
      pollfd ready{recorder.fd(), POLLIN, 0};
      ::poll(&ready, 1, 100);
      recorder.pump();
      // Must come before the history is read again, or events that were just pumped could still be
      // missing from it.
      recorder.flush();
      events = history(folder);
    }
    return events;
  }

  std::vector<Event> recordUntilHas(Recorder& recorder, const std::string& path, uint32_t flags) {
    auto events = recordUntil(recorder, [&](const auto& got) { return has(got, path, flags); });
    // Reports a timeout without ending the test, so the later steps still run.
    EXPECT_TRUE(has(events, path, flags)) << path << " 0x" << std::hex << flags;
    return events;
  }

  testing::Sandbox sandbox;
  std::string root;
  std::string folder;
};

TEST_F(RecorderTest, ChangesBelowTheRootsAreRecorded) {
  Recorder recorder(folder);
  ASSERT_TRUE(recorder.start({root}).empty());
  using namespace platform;

  writeFile(root + "/a/new.txt", "hello");
  // Creation and modification are awaited separately because they may be recorded as two events,
  // which one combined check would not accept.
  recordUntilHas(recorder, root + "/a/new.txt", kEventCreated | kEventIsFile);
  recordUntilHas(recorder, root + "/a/new.txt", kEventModified | kEventIsFile);

  fs::rename(root + "/a/new.txt", root + "/a/renamed.txt");
  // A rename must leave an event under the old path as well as under the new one.
  recordUntilHas(recorder, root + "/a/new.txt", kEventRenamed | kEventIsFile);
  recordUntilHas(recorder, root + "/a/renamed.txt", kEventRenamed | kEventIsFile);

  fs::rename(root + "/a/renamed.txt", root + "/b/moved.txt");
  recordUntilHas(recorder, root + "/a/renamed.txt", kEventRenamed | kEventIsFile);
  recordUntilHas(recorder, root + "/b/moved.txt", kEventRenamed | kEventIsFile);

  fs::remove(root + "/b/moved.txt");
  recordUntilHas(recorder, root + "/b/moved.txt", kEventRemoved | kEventIsFile);

  // A folder made and filled at once: its file is recorded, or the folder is to be walked.
  fs::create_directories(root + "/c/d");
  writeFile(root + "/c/d/f.txt", "x");
  const auto events = recordUntil(recorder, [&](const auto& got) {
    return has(got, root + "/c/d/f.txt", kEventCreated) ||
           has(got, root + "/c", kEventMustScan | kEventIsDir) ||
           has(got, root + "/c/d", kEventMustScan | kEventIsDir);
  });
  // Repeats the condition because the wait also returns when time has run out.
  EXPECT_TRUE(has(events, root + "/c/d/f.txt", kEventCreated) ||
              has(events, root + "/c", kEventMustScan | kEventIsDir) ||
              has(events, root + "/c/d", kEventMustScan | kEventIsDir));
  // And from now on that folder is watched too.
  writeFile(root + "/c/d/later.txt", "y");
  recordUntilHas(recorder, root + "/c/d/later.txt", kEventCreated | kEventIsFile);

  // IDs grow one by one, and a new history starts without a dropped event.
  const auto all = history(folder);
  // IDs start at 1, so the event at index 0 has ID 1 and no number is skipped.
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].id, i + 1);
  EXPECT_FALSE(has(all, "/", platform::kEventUserDropped));
  EXPECT_EQ(recorder.position().lastEventId, all.back().id);
}

TEST_F(RecorderTest, RestartRecordsTheTimeItWasDown) {
  uint64_t last = 0;
  {
    Recorder recorder(folder);
    recorder.start({root});
    // Recorded while the first recorder runs, so that `last` is a real position to continue from.
    writeFile(root + "/a/one", "1");
    recordUntilHas(recorder, root + "/a/one", platform::kEventCreated);
    last = recorder.position().lastEventId;
  }
  // The first recorder is gone and the second not yet made, so no watch sees this file.
  writeFile(root + "/a/while-down", "2");
  Recorder recorder(folder);
  recorder.start({root});
  // Nothing is pumped here, so the gap must be noted by opening or starting the recorder and not
  // by an event from the watch.
  recorder.flush();
  const auto after = history(folder, last);
  ASSERT_FALSE(after.empty());
  // The second recorder continues the numbering of the first: if `last` was 2, the gap gets 3.
  EXPECT_EQ(after.front().id, last + 1);
  EXPECT_EQ(after.front().path, "/");
  EXPECT_EQ(after.front().flags, kDropped);
  // The missed file is not found again by name; the event on "/" stands for everything that
  // happened meanwhile.
  EXPECT_FALSE(has(after, root + "/a/while-down", platform::kEventCreated));
}

TEST_F(RecorderTest, FolderThatCannotBeWatchedIsRecordedAsDropped) {
  Recorder recorder(folder);
  const std::string missing = sandbox.root + "/not-there";
  // The missing folder comes back as a failure with its errno, and `root` is not among the
  // failures.
  const auto failures = recorder.start({root, missing});
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].path, missing);
  EXPECT_EQ(failures[0].error, ENOENT);
  recorder.flush();
  const auto events = history(folder);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].path, missing);
  // The folder bit is set although nothing exists at that path, since it was given as a folder to
  // watch.
  EXPECT_EQ(events[0].flags, kDropped | platform::kEventIsDir);
}

TEST_F(RecorderTest, TheHistoryDoesNotRecordItsOwnWrites) {
  // The history lies inside the watched tree, as it does below a watched home folder.
  Recorder recorder(folder);
  ASSERT_TRUE(recorder.start({sandbox.root}).empty());
  // Each round flushes and so writes to the history. Were those writes recorded, they would cause
  // more of them with every flush.
  for (int i = 0; i < 5; ++i) {
    const std::string file = sandbox.root + "/file" + std::to_string(i);
    writeFile(file, "x");
    recordUntilHas(recorder, file, platform::kEventCreated);
  }
  for (const Event& event : history(folder)) {
    // A search backwards from position 0 can match just at the start, so 0 would mean that the
    // path begins with the history folder.
    EXPECT_NE(event.path.rfind(folder, 0), 0u) << event.path;
  }
}

TEST_F(RecorderTest, KernelQueueOverflowIsRecordedAsKernelDropped) {
  Recorder recorder(folder);
  ASSERT_TRUE(recorder.start({root}).empty());
  std::ifstream limitFile("/proc/sys/fs/inotify/max_queued_events");
  long limit = 0;
  // An unreadable limit also skips the test. A very long queue would take too many files to fill.
  if (!(limitFile >> limit) || limit > 100000) {
    GTEST_SKIP() << "the kernel's event queue is too long to overflow here: " << limit;
  }
  // Nothing is read while the files are made, so the queue overflows.
  for (long i = 0; i <= limit; ++i) {
    // The loop makes one file more than the queue holds, and each adds at least one event: a limit
    // of 16384 means 16385 files.
    const std::string path = root + "/a/f" + std::to_string(i);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ::close(fd);
  }
  // After an overflow it is unknown which files were lost, so the event names the watched root
  // instead of any file.
  recordUntilHas(recorder, root,
                 platform::kEventKernelDropped | platform::kEventMustScan | platform::kEventIsDir);
}

TEST_F(RecorderTest, RecordsWhatTheWatchReportsUnchanged) {
  Recorder recorder(folder);
  // Passed in directly instead of through inotify, so the outcome does not depend on the kernel's
  // timing.
  const std::vector<FileEvent> reported = {
      {root, platform::kEventKernelDropped | platform::kEventMustScan | platform::kEventIsDir},
      {root + "/a/x", platform::kEventCreated | platform::kEventIsFile},
      {folder + "/events-00000000000000000001", platform::kEventModified},  // its own write
      {folder, platform::kEventCreated | platform::kEventIsDir},
      {folder + "-sibling", platform::kEventCreated | platform::kEventIsDir},
      {root + "/" + std::string(2 << 20, 'z'), platform::kEventCreated},  // too long to keep
  };
  // Of the six events, the two for the history folder and its file are left out. The sibling
  // counts, because sharing the first letters of the folder's name does not place it inside. The
  // overlong path counts too, as the gap recorded in its place.
  EXPECT_EQ(recorder.record(reported), 4u);
  recorder.flush();
  const auto events = history(folder);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].path, root);
  EXPECT_EQ(events[0].flags, reported[0].flags);
  EXPECT_EQ(events[1].path, root + "/a/x");
  EXPECT_EQ(events[1].flags, reported[1].flags);
  EXPECT_EQ(events[2].path, folder + "-sibling");
  // The path of 2097152 letters is replaced by a gap on "/", so a reader still learns that
  // something was lost.
  EXPECT_EQ(events[3].path, "/");
  EXPECT_EQ(events[3].flags, kDropped);
}

}  // namespace
}  // namespace recorder_test
}  // namespace vantle::events
