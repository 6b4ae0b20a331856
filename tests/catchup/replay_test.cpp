// Tests of the replay: which events count and how they fold into the journal, and the update
// step that extends or begins the journal, on scripted event streams.
#include "catchup/replay.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "platform/event_flags.hpp"
#include "tests/support/sandbox.hpp"

namespace vantle::catchup {
namespace replay_test {
namespace {

using platform::HistoryEvent;

// An empty `expected` means that the path is dropped from the journal.
struct PathCase {
  const char* path;
  std::optional<std::string_view> expected;
};

class NormalizeEventPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(NormalizeEventPathTest, KeepsUserPathsAndDropsTheRest) {
  EXPECT_EQ(normalizeEventPath(GetParam().path), GetParam().expected);
}

// The data volume's prefix is cut off, so both spellings of a file share one entry, while other
// volumes under /System/Volumes are dropped. Exactly one trailing slash goes: "/home/demo/dir//"
// keeps its first. The /dev rule matches whole path components, which is why "/devices/x" stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, NormalizeEventPathTest,
    ::testing::Values(PathCase{"/home/demo/a.txt", "/home/demo/a.txt"},
                      PathCase{"/home/demo/dir/", "/home/demo/dir"},
                      PathCase{"/System/Volumes/Data/Users/demo/b.txt", "/Users/demo/b.txt"},
                      PathCase{"/System/Volumes/Preboot/x", std::nullopt},
                      PathCase{"/dev/null", std::nullopt}, PathCase{"/", std::nullopt},
                      PathCase{"", std::nullopt}, PathCase{"/home/demo/dir//", "/home/demo/dir/"},
                      PathCase{"/devices/x", "/devices/x"}));

// Flags of one path are joined with OR: 0x100 | 0x1000 = 0x1100, which is 4352. The last event has
// ID 8 after one with ID 9, and `lastID` stays at 9, so it keeps the highest ID and not the
// latest. A dropped path still raises both the count and `lastID`. A forced rescan of an ordinary
// folder is recorded like another change and does not end the replay.
TEST(HandleEventTest, FoldsFlagsPerPathAndCountsEveryEvent) {
  Replay replay;
  handleEvent(replay, "/home/demo/a.txt", 0x100, 5);
  handleEvent(replay, "/home/demo/a.txt", 0x1000, 7);
  handleEvent(replay, "/dev/null", 0x1000, 9);  // counted, not kept
  handleEvent(replay, "/home/demo/Projects", platform::kEventMustScan, 8);
  EXPECT_EQ(replay.events, 4);
  EXPECT_EQ(replay.lastID, 9u);
  EXPECT_EQ(replay.changes, (PathFlags{{"/home/demo/a.txt", 4352}, {"/home/demo/Projects", 0x1}}));
  EXPECT_FALSE(replay.finished);
  EXPECT_FALSE(replay.finishedSignal.try_acquire());
}

// A lost end leaves `lastID` at 10, as the events in between are not accounted for; history-done
// moves it to 50.
struct EndCase {
  const char* name;
  std::string path;
  uint32_t flags;
  bool lost;
  uint64_t lastID;  // after an event with ID 50, the journal's end being 10
};

class ReplayEndTest : public ::testing::TestWithParam<EndCase> {};

// The first try_acquire takes the one signal the end gave, so the last one can succeed only if the
// events sent afterwards signalled again. The late IDs 60 and 70 must not move `lastID` either,
// since what they stand for was not recorded. The ending event itself is not counted.
TEST_P(ReplayEndTest, EndsOnceAndIgnoresWhatFollows) {
  Replay replay;
  replay.lastID = 10;
  handleEvent(replay, GetParam().path, GetParam().flags, 50);
  EXPECT_TRUE(replay.finished);
  EXPECT_EQ(replay.lost, GetParam().lost);
  EXPECT_EQ(replay.lastID, GetParam().lastID);
  EXPECT_EQ(replay.events, 0);
  EXPECT_TRUE(replay.finishedSignal.try_acquire());
  handleEvent(replay, "/home/demo/late", 0x100, 60);
  handleEvent(replay, "/", platform::kEventHistoryDone, 70);
  EXPECT_TRUE(replay.changes.empty());
  EXPECT_EQ(replay.lastID, GetParam().lastID);
  EXPECT_FALSE(replay.finishedSignal.try_acquire()) << "signalled twice";
}

// A forced rescan ends the replay as lost when it names the root or the data volume, in contrast
// to the folder in the test above. "KernelDropped" comes with /home, so for dropped events the
// path does not matter.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplayEndTest,
    ::testing::Values(EndCase{"HistoryDone", "/", platform::kEventHistoryDone, false, 50},
                      EndCase{"UserDropped", "/", platform::kEventUserDropped, true, 10},
                      EndCase{"KernelDropped", "/home", platform::kEventKernelDropped, true, 10},
                      EndCase{"IdsWrapped", "/", platform::kEventIdsWrapped, true, 10},
                      EndCase{"MustScanTheRoot", "/", platform::kEventMustScan, true, 10},
                      EndCase{"MustScanTheDataVolume", "/System/Volumes/Data",
                              platform::kEventMustScan, true, 10}),
    [](const auto& info) { return std::string(info.param.name); });

// A stream that delivers the given events in one batch, then history-done with the last ID, and
// remembers where it was asked to start.
struct ScriptedStream {
  std::vector<std::pair<std::string, uint32_t>> events;  // IDs from `since` + 1 on
  // When false, the opener returns null, as a stream that could not be started.
  bool starts = true;
  // When false, the stream delivers nothing and runs until it is told to stop, which leaves the
  // ending to the timeout.
  bool endsByItself = true;
  std::optional<uint64_t> askedSince;

  // The returned function and the work it starts both point back to this object, so it has to
  // outlive any stream opened through it.
  StreamOpener opener() {
    return [this](uint64_t since, std::vector<std::string>,
                  platform::EventStream::Batch batch) -> std::unique_ptr<platform::EventStream> {
      // Recorded before the null return, so an empty value means that no stream was asked for at
      // all, not that one failed to start.
      askedSince = since;
      if (!starts) return nullptr;
      return platform::EventStream::startWork(
          [this, since, batch](const std::atomic<bool>& stopping) {
            if (!endsByItself) {
              while (!stopping) std::this_thread::sleep_for(std::chrono::milliseconds(5));
              return;
            }
            std::vector<HistoryEvent> delivered;
            uint64_t id = since;
            // The ID is raised before use. From 900, four events get 901 to 904, and the
            // history-done event repeats 904; without events it carries `since` itself.
            for (const auto& [path, flags] : events) delivered.push_back({++id, flags, path});
            delivered.push_back({id, platform::kEventHistoryDone, "/"});
            batch(delivered);
          });
    };
  }
};

// The current ID 5000 bounds what a believable journal may hold: one ending at 1000 fits, one
// ending at 6000 does not.
const HistoryIdentity kIdentity = {"Debian (kernel 6.1)", "UUID-1", 5000};

class UpdateJournalTest : public ::testing::Test {
 protected:
  testing::Sandbox sandbox;
  std::string folder = sandbox.cacheHome + "/com.quietforge.Vantle";
  ScriptedStream stream;
  platform::MemoryLogSink log;
  double clock = 800000000;  // seconds since 1970

  // The stream and the clock are reached through the fixture, so a test may script events before
  // or after this call. The 30 seconds are only a ceiling, since a scripted stream normally ends
  // at once.
  JournalUpdate update(HistoryIdentity identity = kIdentity) {
    JournalUpdate update;
    update.cacheFolder = folder;
    update.openStream = stream.opener();
    update.identity = identity;
    update.clock = [this] { return clock; };
    update.timeoutSeconds = 30;
    update.log = &log;
    return update;
  }

  // The last run of 1.0 and the single old path are markers. They show afterwards whether the file
  // was rewritten and whether its changes were carried over or discarded.
  void existingJournal(uint64_t start, uint64_t end, bool lost = false,
                       std::string system = kIdentity.system) {
    writeJournal(folder, ChangeJournal{{start, end, system, kIdentity.fseventsUUID, lost, 1.0},
                                       {{"/home/demo/old", 0x100}}});
  }

  // The pattern must match the whole message, not a part of it. A failed ASSERT leaves only this
  // helper, so the calling test goes on.
  void expectLog(const std::string& pattern) {
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_TRUE(std::regex_match(log.messages()[0], std::regex(pattern))) << log.messages()[0];
  }
};

// Four events leave two paths: the two for a.txt fold into 0x1100 (4352), /dev/null is counted but
// not kept, and the folder loses its trailing slash. The journal spans 900 to 904, its end being
// the last ID delivered.
TEST_F(UpdateJournalTest, BeginsAJournalAtTheSavedPositionAndReplaysIntoIt) {
  stream.events = {{"/home/demo/a.txt", 0x100},
                   {"/home/demo/a.txt", 0x1000},
                   {"/dev/null", 0x1000},
                   {"/home/demo/dir/", 0x20100}};
  updateJournal(900, update());
  EXPECT_EQ(stream.askedSince, 900u);
  std::optional<ChangeJournal> journal = readJournal(folder);
  ASSERT_TRUE(journal);
  EXPECT_EQ(journal->header, (JournalHeader{900, 904, kIdentity.system, kIdentity.fseventsUUID,
                                            false, clock - kReferenceDateOffset}));
  EXPECT_EQ(journal->changes, (PathFlags{{"/home/demo/a.txt", 4352}, {"/home/demo/dir", 0x20100}}));
  expectLog(R"(Catch-up: 4 events, 2 paths kept, done in \d+\.\ds)");
}

// `since` is the saved position, set against a journal that runs from 800 to 1000.
struct ExtendCase {
  const char* name;
  uint64_t since;
  bool extended;
  bool lost = false;
  std::string system = kIdentity.system;
};

class ExtendJournalTest : public UpdateJournalTest,
                          public ::testing::WithParamInterface<ExtendCase> {};

// An extended journal resumes at its own end, 1000, not at the saved position: what lies before is
// already in it. A journal begun anew starts at the saved position and drops the old path. In the
// "AtTheEnd" case both ways would ask for 1000, so the start of 800 and the kept old path are what
// tell them apart.
TEST_P(ExtendJournalTest, ExtendsOnlyAJournalThatCoversTheSavedPosition) {
  existingJournal(800, 1000, GetParam().lost, GetParam().system);
  stream.events = {{"/home/demo/new", 0x200}};
  updateJournal(GetParam().since, update());
  std::optional<ChangeJournal> journal = readJournal(folder);
  ASSERT_TRUE(journal);
  if (GetParam().extended) {
    EXPECT_EQ(stream.askedSince, 1000u);
    EXPECT_EQ(journal->header.start, 800u);
    EXPECT_EQ(journal->header.end, 1001u);
    EXPECT_EQ(journal->changes, (PathFlags{{"/home/demo/old", 0x100}, {"/home/demo/new", 0x200}}));
  } else {
    EXPECT_EQ(stream.askedSince, GetParam().since);
    EXPECT_EQ(journal->header.start, GetParam().since);
    EXPECT_EQ(journal->header.end, GetParam().since + 1);
    EXPECT_EQ(journal->changes, (PathFlags{{"/home/demo/new", 0x200}}));
  }
  EXPECT_FALSE(journal->header.lost);
  EXPECT_EQ(journal->header.system, kIdentity.system);
}

// Both ends of the journal's range count as covered. "Lost" and "OtherSystem" use 900, well inside
// the range, so it is the header alone that rules the old journal out.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtendJournalTest,
    ::testing::Values(ExtendCase{"Covered", 900, true}, ExtendCase{"AtTheStart", 800, true},
                      ExtendCase{"AtTheEnd", 1000, true}, ExtendCase{"BelowTheStart", 700, false},
                      ExtendCase{"PastTheEnd", 1100, false}, ExtendCase{"Lost", 900, false, true},
                      ExtendCase{"OtherSystem", 900, false, false, "old"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateJournalTest, ACurrentIdBelowTheJournalsEndBeginsANewOne) {
  existingJournal(800, 6000);  // the history was reset under the same identity
  updateJournal(900, update());
  // The saved position 900 lies inside 800 to 6000, so the range would allow extending. The
  // current ID 5000 is below the end, though, and IDs that ran backwards make the old entries
  // meaningless; a kept journal would still start at 800.
  EXPECT_EQ(readJournal(folder)->header.start, 900u);
}

TEST_F(UpdateJournalTest, TooFarBehindReplaysAndWritesNothing) {
  existingJournal(800, 1000);
  std::string before = readJournal(folder)->header.system;
  HistoryIdentity far = kIdentity;
  // The distance is taken from the journal's end, where the replay would resume. Measured from the
  // saved position 900 the log would say 200000101.
  far.currentEventId = 1000 + 200'000'001;
  updateJournal(900, update(far));
  EXPECT_FALSE(stream.askedSince);
  expectLog("Catch-up: 200000001 events behind, left for Vantle to walk");
  // Still the marker from existingJournal, so giving up did not touch the file, not even its run
  // time.
  EXPECT_EQ(readJournal(folder)->header.lastRun, 1.0);
}

// The change before the drop is counted but not kept, and the old path goes too: with a gap in the
// history, a partial list would look complete to whoever reads it.
TEST_F(UpdateJournalTest, DroppedHistoryMarksTheJournalLostAndEmptiesIt) {
  existingJournal(800, 1000);
  stream.events = {{"/home/demo/a", 0x100}, {"/", platform::kEventUserDropped}};
  updateJournal(900, update());
  std::optional<ChangeJournal> journal = readJournal(folder);
  ASSERT_TRUE(journal);
  EXPECT_TRUE(journal->header.lost);
  EXPECT_TRUE(journal->changes.empty());
  expectLog(R"(Catch-up: 1 events, 0 paths kept, done in \d+\.\ds, history lost)");
}

// The end stays at 1000, so a later run can resume there without missing events, and the old path
// survives as the one path in the log. Only the run time moves, which is what the schedule
// measures from.
TEST_F(UpdateJournalTest, AStreamThatDoesNotStartStillWritesTheRunTime) {
  existingJournal(800, 1000);
  stream.starts = false;
  updateJournal(900, update());
  std::optional<ChangeJournal> journal = readJournal(folder);
  ASSERT_TRUE(journal);
  EXPECT_EQ(journal->header.lastRun, clock - kReferenceDateOffset);
  EXPECT_EQ(journal->header.end, 1000u);
  EXPECT_EQ(journal->changes, (PathFlags{{"/home/demo/old", 0x100}}));
  expectLog(R"(Catch-up: 0 events, 1 paths kept, stopped early in \d+\.\ds)");
}

TEST_F(UpdateJournalTest, AReplayThatRunsOutOfTimeIsStoppedEarly) {
  stream.endsByItself = false;
  JournalUpdate slow = update();
  // Short enough to keep the test quick. The stream sends nothing, so the wait can end only by
  // this timeout, and a journal is written all the same.
  slow.timeoutSeconds = 0.2;
  updateJournal(900, slow);
  ASSERT_TRUE(readJournal(folder));
  expectLog(R"(Catch-up: 0 events, 0 paths kept, stopped early in \d+\.\ds)");
}

// The summary is logged after the write, so a failed write leaves no message claiming the run was
// done.
TEST_F(UpdateJournalTest, AJournalThatCannotBeWrittenThrowsAndLogsNothing) {
  std::filesystem::create_directories(link::journalPath(folder));  // a folder where the file goes
  EXPECT_THROW(updateJournal(900, update()), std::runtime_error);
  EXPECT_TRUE(log.messages().empty());
}

}  // namespace
}  // namespace replay_test
}  // namespace vantle::catchup
