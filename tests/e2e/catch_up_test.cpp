// `vantle catch-up` end to end: the real binary replaying a history built with the recorder's own
// writer into the change journal, in a sandbox of temporary XDG folders.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "link/change_journal.hpp"
#include "platform/event_history.hpp"
#include "platform/system_identity.hpp"
#include "tests/e2e/vantle_run.hpp"
#include "tests/support/running_app.hpp"

namespace vantle::e2e {
namespace catch_up_test {
namespace {

class CatchUpTest : public VantleTest {
 protected:
  std::string cache = sandbox.cacheHome + "/com.quietforge.Vantle";
  std::string history = sandbox.stateHome + "/vantle/event-history";
  std::string uuid;

  // A history of the given paths, each created, and the app's saved state at event `savedAt`.
  void prepare(const std::vector<std::string>& paths, uint64_t savedAt,
               const std::vector<std::string>& unwatched = {}) {
    {
      platform::HistoryWriter writer(history);
      for (const std::string& path : paths) {
        writer.append(path, platform::kEventCreated | platform::kEventIsFile);
      }
      writer.flush();
      uuid = writer.position().uuid;
    }
    std::filesystem::create_directories(cache);
    nlohmann::json state = {{"eventIDs", {{"home", savedAt}}},
                            {"system", platform::currentSystem()},
                            {"fseventsUUID", uuid}};
    std::ofstream(cache + "/index-state.json") << state.dump();
    nlohmann::json folders = nlohmann::json::array();
    for (const std::string& folder : unwatched) folders.push_back({{"path", folder}});
    std::ofstream(cache + "/unwatched-folders.json") << nlohmann::json{{"folders", folders}};
  }
};

TEST_F(CatchUpTest, ReplaysWhatFollowsTheSavedPositionIntoTheJournalSilently) {
  std::string home = sandbox.home;
  prepare({home + "/seen-by-the-app", home + "/new.txt", home + "/odd \xFF\tname",
           home + "/skip/inside", home + "/new.txt"},
          1, {home + "/skip"});
  auto result = run({"catch-up", "--now"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  std::optional<link::ChangeJournal> journal = link::readJournal(cache);
  ASSERT_TRUE(journal);
  EXPECT_EQ(journal->header.start, 1u);
  EXPECT_EQ(journal->header.end, 5u);
  EXPECT_EQ(journal->header.fseventsUUID, uuid);
  EXPECT_EQ(journal->header.system, platform::currentSystem());
  EXPECT_FALSE(journal->header.lost);
  uint32_t created = platform::kEventCreated | platform::kEventIsFile;
  EXPECT_EQ(journal->changes,
            (link::PathFlags{{home + "/new.txt", created}, {home + "/odd \xFF\tname", created}}));

  // A second run soon after is not due; with --now it extends the same journal.
  {
    platform::HistoryWriter writer(history);
    writer.append(home + "/later", platform::kEventRemoved);
    writer.flush();
  }
  EXPECT_EQ(run({"catch-up"}).status, 0);
  EXPECT_EQ(link::readJournal(cache)->header.end, 5u);
  EXPECT_EQ(run({"catch-up", "--now"}).status, 0);
  journal = link::readJournal(cache);
  ASSERT_TRUE(journal);
  EXPECT_EQ(journal->header.end, 6u);
  EXPECT_EQ(journal->header.start, 1u);
  EXPECT_EQ(journal->changes.size(), 3u);
  EXPECT_EQ(journal->changes.flagsOf(home + "/later"), platform::kEventRemoved);
}

// Without --now a run is due some hours after the last one only while the user is idle, which
// the tool learns from logind through libsystemd: here a stand-in on a private system bus.
TEST_F(CatchUpTest, ARunThatIsNotForcedWaitsForLogindToReportTheUserIdle) {
  struct Case {
    std::vector<std::string> logind;
    bool runs;
  };
  const Case cases[] = {{{"idle", "3600"}, true}, {{"idle", "60"}, false}, {{"active"}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logind[0] + (c.logind.size() > 1 ? " " + c.logind[1] : ""));
    std::filesystem::remove_all(history);
    std::filesystem::remove_all(cache);
    prepare({sandbox.home + "/a", sandbox.home + "/b"}, 1);
    // The app last saved its state four hours ago, and no catch-up has run since.
    std::filesystem::last_write_time(
        cache + "/index-state.json",
        std::filesystem::file_time_type::clock::now() - std::chrono::hours(4));

    std::string folder = sandbox.root + "/bus";
    std::filesystem::create_directories(folder);
    std::vector<std::string> args{folder};
    args.insert(args.end(), c.logind.begin(), c.logind.end());
    testing::RunningApp logind(VANTLE_FAKE_LOGIND, args, sandbox.environment());
    auto result =
        run({"catch-up"}, {"DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + folder + "/system_bus_socket"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out + result.err, "");
    std::optional<link::ChangeJournal> journal = link::readJournal(cache);
    EXPECT_EQ(journal.has_value(), c.runs);
    if (journal) {
      EXPECT_EQ(journal->header.end, 2u);
    }
  }
}

TEST_F(CatchUpTest, WithTheAppRunningDoesNothing) {
  prepare({sandbox.home + "/a"}, 1);
  startApp();
  auto result = run({"catch-up", "--now"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out + result.err, "");
  EXPECT_FALSE(std::filesystem::exists(cache + "/change-journal"));
  EXPECT_FALSE(std::filesystem::exists(cache + "/catch-up.lock"));
}

TEST_F(CatchUpTest, WithoutTheCacheFolderCreatesNothing) {
  auto result = run({"catch-up", "--now"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out + result.err, "");
  EXPECT_FALSE(std::filesystem::exists(cache));
}

TEST_F(CatchUpTest, AJournalThatCannotBeWrittenIsAnError) {
  prepare({sandbox.home + "/a", sandbox.home + "/b"}, 1);
  std::filesystem::create_directories(cache + "/change-journal");
  auto result = run({"catch-up", "--now"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err.rfind("Error: could not write " + cache + "/change-journal: ", 0), 0u)
      << result.err;
}

}  // namespace
}  // namespace catch_up_test
}  // namespace vantle::e2e
