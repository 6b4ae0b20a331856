// Making a thread idle work, read back from the kernel: on a thread of its own, so the test
// process itself keeps its priority.
#include "platform/process_priority.hpp"

#include <gtest/gtest.h>
#include <linux/ioprio.h>
#include <sched.h>
#include <sys/resource.h>

#include <cerrno>
#include <thread>

namespace vantle::platform {
namespace process_priority_test {
namespace {

struct Priority {
  int policy = -1;
  int nice = 0;
  int ioClass = -1;
};

Priority current() {
  Priority priority;
  priority.policy = ::sched_getscheduler(0);
  errno = 0;
  priority.nice = ::getpriority(PRIO_PROCESS, 0);
  priority.ioClass = ioPriorityClass();
  return priority;
}

TEST(ProcessPriorityTest, TheThreadAndTheThreadsItStartsBecomeIdleForTheProcessorAndTheDisk) {
  const Priority before = current();
  Idleness idleness;
  Priority made;
  Priority started;
  std::thread([&] {
    idleness = makeProcessIdle();
    made = current();
    std::thread([&] { started = current(); }).join();
  }).join();

  EXPECT_TRUE(idleness.idleScheduling || idleness.lowestNice);
  for (const Priority& priority : {made, started}) {
    if (idleness.idleScheduling) {
      EXPECT_EQ(priority.policy, SCHED_IDLE);
    } else {
      EXPECT_EQ(priority.nice, 19);
    }
    EXPECT_TRUE(idleness.idleIo);
    EXPECT_EQ(priority.ioClass, IOPRIO_CLASS_IDLE);
  }
  const Priority after = current();
  EXPECT_EQ(after.policy, before.policy);
  EXPECT_EQ(after.nice, before.nice);
  EXPECT_EQ(after.ioClass, before.ioClass);
  EXPECT_NE(after.ioClass, IOPRIO_CLASS_IDLE);
}

}  // namespace
}  // namespace process_priority_test
}  // namespace vantle::platform
