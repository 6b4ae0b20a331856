// vantle-app starting from its saved indexes: what changed while it was closed comes from the
// change journal (brought up to date by catch-up as it starts), and a history it cannot trust
// makes it walk instead.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/event_flags.hpp"
#include "platform/event_history.hpp"
#include "tests/e2e/real_app.hpp"

namespace vantle::e2e {
namespace app_restore_test {
namespace {

namespace fs = std::filesystem;

class AppRestoreTest : public AppTest {
 protected:
  std::string history = sandbox.stateHome + "/vantle/event-history";

  // Appends events to the file event history, as the recorder would.
  void record(const std::vector<std::pair<std::string, uint32_t>>& events) {
    platform::HistoryWriter writer(history);
    for (const auto& [path, flags] : events) writer.append(path, flags);
    writer.flush();
  }

  // Runs the app until its first walk is done, then stops it, which saves its indexes.
  void runOnce() {
    startRealApp();
    ASSERT_EQ(realApp->stop(), 0) << realApp->errorOutput();
    realApp.reset();
  }
};

constexpr uint32_t kCreatedFile = platform::kEventCreated | platform::kEventIsFile;

TEST_F(AppRestoreTest, StartsFromTheSavedIndexesAndAppliesWhatChangedMeanwhile) {
  record({{home("docs"), platform::kEventCreated}});
  make("docs/old-plan.txt");
  make("docs/budget.ods");
  runOnce();

  // While the app is closed: two recorded changes, and one the history never heard of.
  fs::remove(home("docs/old-plan.txt"));
  make("docs/new-plan.txt");
  make("docs/unrecorded-plan.txt");
  record({{home("docs/old-plan.txt"), platform::kEventRemoved | platform::kEventIsFile},
          {home("docs/new-plan.txt"), kCreatedFile}});

  startRealApp();
  EXPECT_NE(realApp->errorOutput().find("started from the saved indexes, 2 changes applied"),
            std::string::npos)
      << realApp->errorOutput();
  // No walk: the unrecorded file is not known, the recorded ones are.
  EXPECT_EQ(run({"plan"}).out, home("docs/new-plan.txt\n"));
  EXPECT_EQ(run({"budget"}).out, home("docs/budget.ods\n"));
  // Its folders are watched as after a walk.
  make("docs/plan-b.txt");
  EXPECT_TRUE(waitUntil(
      [&] { return run({"plan"}).out.find(home("docs/plan-b.txt")) != std::string::npos; }));
}

TEST_F(AppRestoreTest, WalksWhenTheHistoryCannotBeTrusted) {
  record({{home("docs"), platform::kEventCreated}});
  make("docs/old-plan.txt");
  runOnce();
  make("docs/unrecorded-plan.txt");
  // The recorder lost track (it was down): the journal is lost and the app must walk.
  record({{home("docs/new.txt"), platform::kEventUserDropped}});
  startRealApp();
  EXPECT_NE(realApp->errorOutput().find("walking the folders"), std::string::npos)
      << realApp->errorOutput();
  EXPECT_EQ(run({"plan"}).out, home("docs/old-plan.txt\n") + home("docs/unrecorded-plan.txt\n"));
}

TEST_F(AppRestoreTest, WalksWhenTheHistoryWasStartedOver) {
  record({{home("docs"), platform::kEventCreated}});
  make("docs/old-plan.txt");
  runOnce();
  make("docs/unrecorded-plan.txt");
  fs::remove_all(history);
  record({{home("docs/other"), platform::kEventCreated}});
  startRealApp();
  EXPECT_NE(realApp->errorOutput().find("walking the folders: the saved indexes belong to another"),
            std::string::npos)
      << realApp->errorOutput();
  EXPECT_EQ(run({"plan"}).out, home("docs/old-plan.txt\n") + home("docs/unrecorded-plan.txt\n"));
}

}  // namespace
}  // namespace app_restore_test
}  // namespace vantle::e2e
