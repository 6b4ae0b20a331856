// Helper programs run quietly or for their output: how they end, what they may print, and the
// signals they start with whatever their parent blocks or ignores.
#include "platform/quiet_process.hpp"

#include <gtest/gtest.h>
#include <signal.h>

namespace vantle::platform {
namespace quiet_process_test {
namespace {

// Blocks SIGTERM and ignores SIGPIPE in this thread for the test's span, as the app does.
class AsTheAppDoes {
 public:
  AsTheAppDoes() {
    sigset_t terminate;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &terminate, &previousMask_);
    previousPipe_ = signal(SIGPIPE, SIG_IGN);
  }
  ~AsTheAppDoes() {
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
    signal(SIGPIPE, previousPipe_);
  }

 private:
  sigset_t previousMask_;
  sighandler_t previousPipe_;
};

TEST(QuietProcessTest, AChildStartsWithTheDefaultSignalsWhateverItsParentBlocks) {
  AsTheAppDoes app;
  // Were SIGTERM still blocked in the child, the shell would outlive its own kill and exit 0.
  QuietRun run = runQuietly({"/bin/sh", "-c", "kill -TERM $$; exit 0"});
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.exitStatus, 128 + SIGTERM);
  auto output = outputWithin({"/bin/sh", "-c", "kill -TERM $$; echo survived"}, 10);
  ASSERT_TRUE(output);
  EXPECT_EQ(output->output, "");
  EXPECT_EQ(output->exitStatus, 128 + SIGTERM);
}

TEST(QuietProcessTest, OutputComesBackWithTheStatusAndAHangIsKilledAtTheDeadline) {
  auto said = outputWithin({"/bin/sh", "-c", "echo one; echo two >&2; exit 4"}, 10);
  ASSERT_TRUE(said);
  EXPECT_EQ(said->output, "one\n");
  EXPECT_EQ(said->exitStatus, 4);
  EXPECT_FALSE(said->killed);
  auto hung = outputWithin({"/bin/sh", "-c", "echo started; exec sleep 30"}, 0.3);
  ASSERT_TRUE(hung);
  EXPECT_TRUE(hung->killed);
  EXPECT_EQ(hung->output, "started\n");
  EXPECT_FALSE(runQuietly({"/nonexistent/program"}).started);
  EXPECT_FALSE(outputWithin({"relative/program"}, 1));
  EXPECT_FALSE(outputWithin({"/nonexistent/program"}, 1));
}

}  // namespace
}  // namespace quiet_process_test
}  // namespace vantle::platform
