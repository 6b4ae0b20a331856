// Tests of one catch-up run: its guards (the app, the lock), when it is due, and what it leaves.
#include "catchup/catch_up.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "link/change_journal.hpp"
#include "tests/support/sandbox.hpp"

namespace vantle::catchup {
namespace catch_up_test {
namespace {

constexpr double kHour = 3600;
constexpr double kMinute = 60;
// The third value is the current event ID, 5000. Saved positions in these tests, such as 200, lie
// below it, and the system and UUID are the ones saveState writes, so the saved state counts as
// replayable.
const HistoryIdentity kIdentity = {"Debian (kernel 6.1)", "UUID-1", 5000};

// The sources capture the fixture and read its fields when they are called, so a test can change
// the clock, the idle time or the app flag between two runs and the next run sees the new value.
class CatchUpTest : public ::testing::Test {
 protected:
  testing::Sandbox sandbox;
  // The path is set here but nothing is created: a test that needs the folder makes it itself, and
  // one test relies on its absence.
  std::string folder = sandbox.cacheHome + "/com.quietforge.Vantle";
  platform::MemoryLogSink log;
  double now = 800000000;
  double idle = 0;
  int idleReads = 0;
  bool appRunning = false;
  // Stays empty until a run opens a stream, so it tells both whether a replay took place and from
  // which position.
  std::optional<uint64_t> replayedSince;

  CatchUpSources sources() {
    CatchUpSources sources;
    sources.appIsRunning = [this] { return appRunning; };
    sources.clock = [this] { return now; };
    sources.idleSeconds = [this] {
      ++idleReads;
      return idle;
    };
    sources.identity = [] { return kIdentity; };
    sources.cacheFolder = folder;
    sources.log = &log;
    sources.openStream = [this](uint64_t since, std::vector<std::string>,
                                platform::EventStream::Batch batch) {
      // The stream sends a single history-done event that carries the starting ID. A replay from
      // 200 therefore ends at 200 with no events counted, which is what the log test expects.
      replayedSince = since;
      return platform::EventStream::startWork([since, batch](const std::atomic<bool>&) {
        platform::HistoryEvent done{since, platform::kEventHistoryDone, "/"};
        batch(std::span(&done, 1));
      });
    };
    return sources;
  }

  // Creates the cache folder as well as the state, so a test that calls this has somewhere for the
  // lock file and the journal to go.
  void saveState(uint64_t eventId) {
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/index-state.json")
        << R"({"eventIDs":{"home":)" << eventId << R"(},"system":")" << kIdentity.system
        << R"(","fseventsUUID":")" << kIdentity.fseventsUUID << R"("})";
  }

  // A journal whose last run was `ago` seconds before now.
  void lastRunAgo(double ago) {
    // The journal keeps its last run relative to the reference date while `now` counts from 1970,
    // hence the offset. It ends at event 100, before the saved position 200 used by the schedule
    // tests; only its run time matters to them.
    writeJournal(folder, ChangeJournal{{100, 100, kIdentity.system, kIdentity.fseventsUUID, false,
                                        now - ago - kReferenceDateOffset},
                                       {}});
  }
};

// `now` asks for a run regardless of the schedule, `due` is the expected outcome, and `idleRead`
// says whether the idle time may be consulted to reach it.
struct ScheduleCase {
  const char* name;
  double lastRunAgo;
  double idle;
  bool now;
  bool due;
  bool idleRead;
};

class CatchUpScheduleTest : public CatchUpTest,
                            public ::testing::WithParamInterface<ScheduleCase> {};

// The result alone would not show a run that replayed and then reported notDue, so the opened
// stream is checked too. Counting the idle reads pins the order of the decision: the idle time is
// asked for once, and only where the age of the last run leaves the matter open.
TEST_P(CatchUpScheduleTest, RunsWhenItIsDue) {
  saveState(200);
  lastRunAgo(GetParam().lastRunAgo);
  idle = GetParam().idle;
  CatchUpEnd end = catchUpRun(GetParam().now, sources());
  EXPECT_EQ(end, GetParam().due ? CatchUpEnd::updated : CatchUpEnd::notDue);
  EXPECT_EQ(replayedSince.has_value(), GetParam().due);
  EXPECT_EQ(idleReads, GetParam().idleRead ? 1 : 0);
}

// The cases mark three bands. Under three hours the run is not due, even after an hour idle. From
// three hours up to six it needs at least 30 minutes idle, both limits included: 4 hours with 30
// minutes runs, with 10 it does not. From six hours on it is due with no idle time at all. A
// forced run skips all of this.
INSTANTIATE_TEST_SUITE_P(
    Cases, CatchUpScheduleTest,
    ::testing::Values(
        ScheduleCase{"TwoHoursAgo", 2 * kHour, 60 * kMinute, false, false, false},
        ScheduleCase{"TwoHoursAgoNow", 2 * kHour, 0, true, true, false},
        ScheduleCase{"FourHoursIdle45Minutes", 4 * kHour, 45 * kMinute, false, true, true},
        ScheduleCase{"FourHoursIdle10Minutes", 4 * kHour, 10 * kMinute, false, false, true},
        ScheduleCase{"FourHoursIdleExactly30Minutes", 4 * kHour, 30 * kMinute, false, true, true},
        ScheduleCase{"ExactlyThreeHoursIdle", 3 * kHour, 45 * kMinute, false, true, true},
        ScheduleCase{"SevenHoursNotIdle", 7 * kHour, 0, false, true, false},
        ScheduleCase{"ExactlySixHours", 6 * kHour, 0, false, true, false},
        // The clock was set back: the run is due rather than waiting for that date.
        ScheduleCase{"InTheFuture", -2 * kHour, 0, false, true, false},
        ScheduleCase{"TwoMinutesInTheFuture", -2 * kMinute, 0, false, true, false},
        // Less than a minute ahead is the clocks disagreeing: that last run was just now.
        ScheduleCase{"ASecondInTheFuture", -1, 45 * kMinute, false, false, false},
        ScheduleCase{"AYearInTheFuture", -365 * 24 * kHour, 0, false, true, false},
        ScheduleCase{"InTheFutureNow", -2 * kHour, 0, true, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The run is forced and the folder exists, so nothing but the app check can stop it. The missing
// lock file shows that this check comes before the lock is opened.
TEST_F(CatchUpTest, WithTheAppRunningDoesNothingAtAll) {
  appRunning = true;
  saveState(200);
  EXPECT_EQ(catchUpRun(true, sources()), CatchUpEnd::appRunning);
  EXPECT_FALSE(std::filesystem::exists(folder + "/catch-up.lock"));
  EXPECT_FALSE(std::filesystem::exists(link::journalPath(folder)));
}

// Opening the lock does not create its parent folder, so where the app has saved nothing even a
// forced run leaves no trace, neither on disk nor in the log.
TEST_F(CatchUpTest, WithoutTheCacheFolderCreatesNothing) {
  EXPECT_EQ(catchUpRun(true, sources()), CatchUpEnd::noLockFile);
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_TRUE(log.messages().empty());
}

TEST_F(CatchUpTest, ACacheFolderThatIsAFileEndsTheRunQuietly) {
  std::filesystem::create_directories(sandbox.cacheHome);
  // The parent has to exist first, or this stream would fail to open and the test would merely
  // repeat the missing folder case.
  std::ofstream(folder) << "not a folder";
  EXPECT_EQ(catchUpRun(true, sources()), CatchUpEnd::noLockFile);
  EXPECT_TRUE(std::filesystem::is_regular_file(folder));
  EXPECT_TRUE(log.messages().empty());
}

TEST_F(CatchUpTest, ALockFileThatCannotBeOpenedEndsTheRunQuietly) {
  saveState(200);
  std::filesystem::create_directories(folder + "/catch-up.lock");  // a folder in its place
  EXPECT_EQ(catchUpRun(true, sources()), CatchUpEnd::noLockFile);
  // There is a saved state to replay from, so a journal here would mean that the run had gone on
  // without its lock.
  EXPECT_FALSE(std::filesystem::exists(link::journalPath(folder)));
}

// A cache folder that is a link to another place is the user's own arrangement (a cache on
// another disk): the run works through it.
TEST_F(CatchUpTest, ACacheFolderLinkedElsewhereIsFollowed) {
  std::string elsewhere = sandbox.root + "/elsewhere";
  std::filesystem::create_directories(elsewhere);
  std::filesystem::create_directories(sandbox.cacheHome);
  // saveState below finds the link already in place and writes through it. Looking for the journal
  // under the target, not under the link, also catches a run that swaps the link for a real
  // folder.
  std::filesystem::create_directory_symlink(elsewhere, folder);
  saveState(200);
  EXPECT_EQ(catchUpRun(true, sources()), CatchUpEnd::updated);
  EXPECT_TRUE(std::filesystem::is_regular_file(elsewhere + "/change-journal"));
}

TEST_F(CatchUpTest, AnotherRunHoldingTheLockEndsThisOneAtOnce) {
  saveState(200);
  // An flock lock belongs to the open file description, not to the process. This separate open
  // therefore conflicts with the one made inside catchUpRun, although both happen in the same
  // process.
  int held = ::open((folder + "/catch-up.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(catchUpRun(true, sources()), CatchUpEnd::anotherRun);
  ::close(held);
  EXPECT_EQ(catchUpRun(true, sources()), CatchUpEnd::updated);
  // The lock is let go when the run ends: a third run gets it too.
  EXPECT_EQ(catchUpRun(true, sources()), CatchUpEnd::updated);
  // The file outlives the runs and keeps its mode. What excludes another run is the flock on it,
  // not its existence.
  struct stat info {};
  ASSERT_EQ(::stat((folder + "/catch-up.lock").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST_F(CatchUpTest, WithoutAJournalTheSavedStatesTimeCounts) {
  saveState(200);
  std::filesystem::last_write_time(folder + "/index-state.json",
                                   std::filesystem::file_time_type::clock::now());
  // Whole seconds can put this slightly before the file's own time. The difference is under a
  // second, within the minute that counts as clocks disagreeing, so the run is still not due.
  now = static_cast<double>(std::time(nullptr));  // the state was saved just now
  EXPECT_EQ(catchUpRun(false, sources()), CatchUpEnd::notDue);
  // Seven hours is past the six-hour limit, so the run is due although `idle` is still 0.
  now += 7 * kHour;
  EXPECT_EQ(catchUpRun(false, sources()), CatchUpEnd::updated);
}

TEST_F(CatchUpTest, WithoutAJournalASavedStateDatedInTheFutureIsDue) {
  saveState(200);
  std::filesystem::last_write_time(folder + "/index-state.json",
                                   std::filesystem::file_time_type::clock::now());
  now = static_cast<double>(std::time(nullptr)) - 30 * 24 * kHour;  // the clock set back a month
  EXPECT_EQ(catchUpRun(false, sources()), CatchUpEnd::updated);
  // A date a month ahead makes the run due by itself, as it does for a journal, so the idle time
  // is not asked for.
  EXPECT_EQ(idleReads, 0);
}

// The empty folder lets the run take its lock. With neither a journal nor a state file there is no
// last run to measure from, so it passes the schedule unforced and stops only when it finds no
// position to replay from.
TEST_F(CatchUpTest, WithNothingSavedItIsDueAtOnceAndSaysThereIsNothing) {
  std::filesystem::create_directories(folder);
  EXPECT_EQ(catchUpRun(false, sources()), CatchUpEnd::nothingSaved);
  EXPECT_EQ(log.messages(), std::vector<std::string>{"Catch-up: no saved indexes to catch up"});
  EXPECT_FALSE(std::filesystem::exists(link::journalPath(folder)));
}

TEST_F(CatchUpTest, ADueRunReplaysFromTheSavedPositionAndWritesTheJournal) {
  saveState(200);
  EXPECT_EQ(catchUpRun(true, sources()), CatchUpEnd::updated);
  EXPECT_EQ(replayedSince, 200u);
  std::optional<JournalHeader> header = readJournalHeader(folder);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->lastRun, now - kReferenceDateOffset);
  ASSERT_EQ(log.messages().size(), 1u);
  // Searching backwards from index 0 finds the text only at the very start, so this is a prefix
  // check. It leaves out the duration, which differs from run to run.
  EXPECT_EQ(log.messages()[0].rfind("Catch-up: 0 events, 0 paths kept, done in ", 0), 0u);
}

TEST_F(CatchUpTest, AFailedJournalWriteIsThrownAfterTheLockIsLetGo) {
  saveState(200);
  // A folder where the journal file belongs makes the write fail after the replay has been done.
  std::filesystem::create_directories(link::journalPath(folder));
  EXPECT_THROW(catchUpRun(true, sources()), std::runtime_error);
  // Opened without O_CREAT, so it succeeds only if the run itself made the file. The non-blocking
  // flock then fails at once, instead of hanging, if the exception left the lock held.
  int lock = ::open((folder + "/catch-up.lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  EXPECT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  ::close(lock);
}

}  // namespace
}  // namespace catch_up_test
}  // namespace vantle::catchup
