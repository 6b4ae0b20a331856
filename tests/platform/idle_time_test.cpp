// Tests of turning logind's idle hint into seconds of idle time.
#include "platform/idle_time.hpp"

#include <gtest/gtest.h>

namespace vantle::platform {
namespace idle_time_test {
namespace {

TEST(IdleTimeTest, CountsFromTheIdleSinceTimeOnlyWhileIdle) {
  EXPECT_EQ(idleSecondsFrom(true, 1'000'000'000'000'000, 1'000'002'700), 2700);
  EXPECT_EQ(idleSecondsFrom(false, 1'000'000'000'000'000, 1'000'002'700), 0);
  EXPECT_EQ(idleSecondsFrom(true, 0, 1'000'002'700), 0);  // idle, but since when is unknown
  EXPECT_EQ(idleSecondsFrom(true, 1'000'003'000'000'000, 1'000'002'700), 0);  // clock set back
  EXPECT_DOUBLE_EQ(idleSecondsFrom(true, 1'000'000'000'500'000, 1'000'000'001), 0.5);
}

TEST(IdleTimeTest, WithoutASessionToAskTheAnswerIsANumberNotAFailure) {
  double idle = idleSeconds();
  EXPECT_GE(idle, 0);
}

}  // namespace
}  // namespace idle_time_test
}  // namespace vantle::platform
