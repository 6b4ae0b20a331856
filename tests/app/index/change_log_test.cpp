// The log of live changes and what the changes pane hides.
#include "app/index/change_log.hpp"

#include <gtest/gtest.h>

namespace vantle::app {
namespace change_log_test {
namespace {

TEST(ChangeLogTest, ListsChangesSinceATimeOldestFirstAndKeepsTheNewest) {
  // With room for 3, recording times 1 to 4 pushes out /p1 and leaves /p2, /p3 and /p4.
  ChangeLog log(3);
  for (int i = 1; i <= 4; ++i) {
    log.record(Change{static_cast<double>(i), "/p" + std::to_string(i), Change::Kind::created});
  }
  auto all = log.since(0, 10);
  ASSERT_EQ(all.size(), 3u) << "the oldest went when the bound was reached";
  EXPECT_EQ(all.front().path, "/p2");
  EXPECT_EQ(all.back().path, "/p4");
  // The start time is included: asking from 3 gives the changes at 3 and 4.
  auto recent = log.since(3, 10);
  ASSERT_EQ(recent.size(), 2u);
  EXPECT_EQ(recent[0].path, "/p3");
  auto limited = log.since(0, 1);
  ASSERT_EQ(limited.size(), 1u);
  EXPECT_EQ(limited[0].path, "/p4") << "a limit keeps the newest";
}

TEST(ChangeLogTest, HidingAFolderHidesWhatIsInsideAndUnhideTakesItAway) {
  ChangeLog log;
  log.hide("/home/me/build");
  EXPECT_TRUE(log.isHidden("/home/me/build"));
  EXPECT_TRUE(log.isHidden("/home/me/build/out.o"));
  // A shared beginning is not enough: builder starts with build but is a sibling, so the match has
  // to end at a slash or at the path's end.
  EXPECT_FALSE(log.isHidden("/home/me/builder"));
  EXPECT_EQ(log.unhide("/home/me/build/out.o"), 1u) << "the folder above is taken away";
  EXPECT_FALSE(log.isHidden("/home/me/build"));
  // The count is of hidden entries taken away, and the call above already removed the only one.
  EXPECT_EQ(log.unhide("/home/me/build"), 0u);
  EXPECT_TRUE(log.hidden().empty());
}

}  // namespace
}  // namespace change_log_test
}  // namespace vantle::app
