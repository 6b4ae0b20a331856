// The processors the process may run on, as its affinity mask says.
#include "platform/processors.hpp"

#include <gtest/gtest.h>
#include <sched.h>

namespace vantle::platform {
namespace processors_test {
namespace {

TEST(ProcessorsTest, CountsOnlyTheProcessorsOfTheAffinityMask) {
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(usableProcessors(), static_cast<unsigned>(CPU_COUNT(&before)));
  // Held to one processor (the first it may use now), as taskset would hold it.
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &before)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  unsigned held = usableProcessors();
  ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(held, 1u);
}

}  // namespace
}  // namespace processors_test
}  // namespace vantle::platform
