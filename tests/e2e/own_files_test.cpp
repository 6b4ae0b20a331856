// The programs' own files when something else is in their place or a write of them was cut short:
// a FIFO where a file belongs reads as a damaged file and never holds a program up; the temporary
// files of killed writes are removed when the next writer starts; a save that fails is said.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/event_flags.hpp"
#include "platform/event_history.hpp"
#include "platform/system_identity.hpp"
#include "tests/e2e/real_app.hpp"

namespace vantle::e2e {
namespace own_files_test {
namespace {

namespace fs = std::filesystem;

// Seconds a program may take here. Each one needs far less; a program that waits on a FIFO
// never ends, and the app's own wait for `vantle-events` is 10 seconds, so this catches both.
constexpr double kPrompt = 8;

// Shared ground for these tests: prepare() lays out healthy files, putFifo() then swaps one for a
// FIFO, and a program is run against the result. The paths come from the base class's sandbox,
// which is constructed before them.
class OwnFilesTest : public AppTest {
 protected:
  std::string cache = sandbox.cacheHome + "/com.quietforge.Vantle";
  std::string history = sandbox.stateHome + "/vantle/event-history";
  // Empty until prepare() reads it from the history it wrote.
  std::string uuid;

  // A history of two events, the app's saved state at the first, a saved index (not a valid
  // one: the app walks) and a change journal from an earlier catch-up.
  void prepare() {
    {
      // The inner block ends the writer's life before the catch-up below starts. The uuid is taken
      // after the flush and goes into the saved state, so that state refers to this very history.
      platform::HistoryWriter writer(history);
      writer.append("/a", platform::kEventCreated);
      writer.append("/b", platform::kEventCreated);
      writer.flush();
      uuid = writer.position().uuid;
    }
    fs::create_directories(cache + "/indexes");
    // The state stops at event 1 of 2, which leaves event 2 still to be caught up with.
    std::ofstream(cache + "/index-state.json") << nlohmann::json{
        {"eventIDs", {{"home", 1}}},
        {"system", platform::currentSystem()},
        {"fseventsUUID", uuid}}.dump();
    std::ofstream(cache + "/indexes/0000000000000000.index") << "not an index";
    // This run is what produces the change journal, so it has to come after the history and the
    // state are written.
    ASSERT_EQ(run({"catch-up", "--now"}).status, 0);
    ASSERT_TRUE(fs::is_regular_file(cache + "/change-journal"));
  }

  // mkfifo fails if the name exists, so an old file is removed first; removing a missing one is no
  // error. The parent folder is created because a case may name a file in a folder that nothing
  // has made yet.
  void putFifo(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    fs::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
  }

  // The limit turns a program stuck on a FIFO into a result with timedOut set, instead of a test
  // that hangs.
  ProcessResult runEvents(const std::string& verb) {
    return testing::runProcess({VANTLE_EVENTS, verb}, sandbox.environment(), sandbox.home, kPrompt);
  }

  // Differs from startRealApp() in passing the shorter kPrompt limit and in emptying the mount
  // table each time. It waits for "idle" in the status, so checks made afterwards see an app whose
  // first walk is done.
  void startApp() {
    std::ofstream{mountTable()};
    realApp = std::make_unique<testing::RunningApp>(
        VANTLE_APP, std::vector<std::string>{"--no-tcp", "--mount-table", mountTable()},
        sandbox.environment(), kPrompt);
    waitUntil([&] { return run({"status", "--json"}).out.find("\"idle\"") != std::string::npos; });
  }
};

// What is run against the FIFO. The first two are verbs of the events program, the third is a
// `vantle` command, and the last is the app itself.
enum class Program { eventsList, eventsCurrent, catchUp, app };

struct FifoCase {
  // Becomes the end of the test's name, so it must be unique and hold only letters, digits or
  // underscores.
  const char* name;
  const char* file;  // below the state folder ("history/..."), the preferences, or in the cache
  Program program;
};

class FifoTest : public OwnFilesTest, public ::testing::WithParamInterface<FifoCase> {};

TEST_P(FifoTest, AFifoInPlaceOfAFileIsDamageAndHoldsNothingUp) {
  prepare();
  const std::string file = GetParam().file;
  const std::string historyFile = "history/";
  const std::string preferencesFile = "preferences.json";
  // True only for a prefix: "history/identity" loses its first 8 characters and lands at the
  // history folder plus "/identity".
  const bool inHistory = file.rfind(historyFile, 0) == 0;
  putFifo(inHistory                 ? history + "/" + file.substr(historyFile.size())
          : file == preferencesFile ? sandbox.configHome + "/com.quietforge.Vantle/" + file
                                    : cache + "/" + file);
  // The one case that changes what the events program prints. With a FIFO as a segment, both real
  // events must still come out.
  const bool identityGone = file == "history/identity";
  const std::string flags = std::to_string(platform::kEventCreated);
  // The listing is compared byte for byte: one object a line, numbered 1 and 2 in the order
  // prepare() appended them.
  const std::string events = R"({"id":1,"path":"/a","flags":)" + flags + "}\n" +
                             R"({"id":2,"path":"/b","flags":)" + flags + "}\n";

  switch (GetParam().program) {
    case Program::eventsList: {
      ProcessResult result = runEvents("list");
      EXPECT_FALSE(result.timedOut);
      EXPECT_EQ(result.status, 0) << result.err;
      // Without its identity there is no history; a segment in the wrong is skipped.
      EXPECT_EQ(result.out, identityGone ? "" : events);
      break;
    }
    case Program::eventsCurrent: {
      ProcessResult result = runEvents("current");
      EXPECT_FALSE(result.timedOut);
      EXPECT_EQ(result.status, 0) << result.err;
      // Without an identity the answer is still a well-formed object with status 0, only with an
      // empty uuid and event 0. Otherwise the last event is 2, whatever stands in the segment's
      // place.
      EXPECT_EQ(result.out, identityGone ? R"({"uuid":"","eventId":0})"
                                           "\n"
                                         : R"({"uuid":")" + uuid +
                                               R"(","eventId":2})"
                                               "\n");
      break;
    }
    case Program::catchUp: {
      ProcessResult result = run({"catch-up", "--now"}, {}, kPrompt);
      EXPECT_FALSE(result.timedOut);
      EXPECT_EQ(result.status, 0) << result.err;
      // Catch-up must also be quiet about the damage, not just finish in time.
      EXPECT_EQ(result.err, "");
      break;
    }
    case Program::app: {
      // An exception from starting the app becomes a failure of this case.
      ASSERT_NO_THROW(startApp());
      EXPECT_EQ(run({"status"}).status, 0);
      EXPECT_EQ(realApp->stop(kPrompt), 0) << realApp->errorOutput();
      // Dropping the app here makes TearDown() return at once, so it is not stopped a second time.
      realApp.reset();
      break;
    }
  }
}

// The history's files are tried with all four programs, the cache's files with catch-up and the
// app, and the preferences with the app alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, FifoTest,
    ::testing::Values(
        FifoCase{"SegmentList", "history/events-00000000000000000003", Program::eventsList},
        FifoCase{"SegmentCurrent", "history/events-00000000000000000003", Program::eventsCurrent},
        FifoCase{"SegmentCatchUp", "history/events-00000000000000000003", Program::catchUp},
        FifoCase{"SegmentApp", "history/events-00000000000000000003", Program::app},
        FifoCase{"IdentityList", "history/identity", Program::eventsList},
        FifoCase{"IdentityCurrent", "history/identity", Program::eventsCurrent},
        FifoCase{"IdentityCatchUp", "history/identity", Program::catchUp},
        FifoCase{"IdentityApp", "history/identity", Program::app},
        FifoCase{"IndexStateCatchUp", "index-state.json", Program::catchUp},
        FifoCase{"IndexStateApp", "index-state.json", Program::app},
        FifoCase{"JournalCatchUp", "change-journal", Program::catchUp},
        FifoCase{"JournalApp", "change-journal", Program::app},
        FifoCase{"PreferencesApp", "preferences.json", Program::app}),
    [](const auto& info) { return std::string(info.param.name); });

// What a write cut short leaves, and what merely looks like it.
enum class Kind { file, link, folder };
// Serves twice: as the expected remover of a leftover and as the program a test run starts. "none"
// marks a leftover that must survive both.
enum class RemovedBy { none, catchUp, app };

struct Leftover {
  const char* path;  // below the cache folder
  Kind kind;
  RemovedBy removedBy;
};

// The removable entries share one shape: a known file name, a dot, then exactly six letters or
// digits, on a regular file. Index names also need 16 lowercase hex digits, so the one with 15
// stays, as does "backup1" with its seven characters. Links and folders stay even when the name
// fits. When adding an entry, keep its near misses next to it.
const std::vector<Leftover> kLeftovers = {
    {"change-journal.aB3xZ9", Kind::file, RemovedBy::catchUp},
    {"change-journal.000000", Kind::file, RemovedBy::catchUp},
    {"change-journal.aB3xZ", Kind::file, RemovedBy::none},    // five, not six
    {"change-journal.aB3xZ9Q", Kind::file, RemovedBy::none},  // seven
    {"change-journal.aB-xZ9", Kind::file, RemovedBy::none},
    {"change-journals.aB3xZ9", Kind::file, RemovedBy::none},
    {"change-journal.Lk9Lk9", Kind::link, RemovedBy::none},
    {"change-journal.Dr7Dr7", Kind::folder, RemovedBy::none},
    {"index-state.json.Q1w2E3", Kind::file, RemovedBy::app},
    {"unwatched-folders.json.zzzzzz", Kind::file, RemovedBy::app},
    {"mine.json.Q1w2E3", Kind::file, RemovedBy::none},
    {"indexes/0123456789abcdef.index.x7Y8z9", Kind::file, RemovedBy::app},
    {"indexes/0123456789ABCDEF.index.x7Y8z9", Kind::file, RemovedBy::none},
    {"indexes/0123456789abcde.index.x7Y8z9", Kind::file, RemovedBy::none},
    {"indexes/notes.index.x7Y8z9", Kind::file, RemovedBy::none},
    {"indexes/0123456789abcdef.index.backup1", Kind::file, RemovedBy::none},
    {"indexes/0123456789abcdef.index.Lk9Lk9", Kind::link, RemovedBy::none},
    {"indexes/0123456789abcdef.index.Dr7Dr7", Kind::folder, RemovedBy::none},
};

class LeftoverTest : public OwnFilesTest, public ::testing::WithParamInterface<RemovedBy> {
 protected:
  // The target of the links, kept outside the cache so that its loss could only come from
  // following one.
  std::string linkedFile = sandbox.root + "/linked.txt";

  void makeLeftovers() {
    fs::create_directories(cache + "/indexes");
    std::ofstream(linkedFile) << "the user's";
    for (const Leftover& leftover : kLeftovers) {
      const std::string path = cache + "/" + leftover.path;
      switch (leftover.kind) {
        case Kind::file:
          std::ofstream(path) << "half";
          break;
        case Kind::link:
          fs::create_symlink(linkedFile, path);
          break;
        case Kind::folder:
          fs::create_directory(path);
          break;
      }
    }
  }

  void expectOnlyTheirOwnRemoved(RemovedBy program) {
    for (const Leftover& leftover : kLeftovers) {
      // symlink_status looks at the link itself rather than its target. An entry must be gone
      // exactly when this program is its remover: after a catch-up, "index-state.json.Q1w2E3" has
      // to be there still, because it belongs to the app.
      EXPECT_EQ(fs::exists(fs::symlink_status(cache + "/" + leftover.path)),
                leftover.removedBy != program)
          << leftover.path;
    }
    EXPECT_TRUE(fs::is_regular_file(linkedFile));
  }
};

TEST_P(LeftoverTest, StartingRemovesWhatItsOwnKilledWritesLeftAndNothingElse) {
  makeLeftovers();
  if (GetParam() == RemovedBy::catchUp) {
    ProcessResult result = run({"catch-up", "--now"});
    EXPECT_EQ(result.status, 0) << result.err;
  } else {
    // Returns once the app reports idle or the wait runs out, and the folder is examined only
    // then.
    startApp();
  }
  expectOnlyTheirOwnRemoved(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Programs, LeftoverTest,
                         ::testing::Values(RemovedBy::catchUp, RemovedBy::app),
                         [](const auto& info) {
                           return std::string(info.param == RemovedBy::app ? "App" : "CatchUp");
                         });

TEST_F(OwnFilesTest, AnIndexThatCannotBeSavedIsSaid) {
  fs::create_directories(cache);
  // With a regular file in the folder's place, opening any path below it fails with "Not a
  // directory", the text expected at the end.
  std::ofstream(cache + "/indexes") << "a file where the folder of saved indexes belongs";
  startApp();
  // Stopped first, so that what it says while shutting down is included. The failed save must not
  // change the exit status.
  ASSERT_EQ(realApp->stop(), 0) << realApp->errorOutput();
  const std::string said = realApp->errorOutput();
  realApp.reset();
  // The message is checked in two pieces because the index's file name between them is not fixed
  // here.
  EXPECT_NE(said.find("vantle-app: could not save the index of " + sandbox.home + " in " + cache +
                      "/indexes/"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find(": Not a directory\n"), std::string::npos) << said;
}

}  // namespace
}  // namespace own_files_test
}  // namespace vantle::e2e
