// Starting a program by path and waiting for it: exit statuses, signals, start failures, and the
// collected output of a child that writes a lot to both streams.
#include "logs/spawn.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/logs/fake_programs.hpp"

namespace vantle::logs {
namespace spawn_test {
namespace {

using SpawnTest = FakeProgramsTest;

// A signal is reported the way a shell does it: 128 + 9 = 137 for KILL and 128 + 15 = 143 for
// TERM. The number alone cannot tell a killed child from one that exits with 137 itself.
TEST_F(SpawnTest, ResultIsTheExitCodeOrOneHundredTwentyEightPlusTheSignal) {
  struct Case {
    const char* script;
    int status;
  };
  for (const Case& c : {Case{"exit 0", 0}, Case{"exit 3", 3}, Case{"exit 255", 255},
                        Case{"kill -9 $$", 137}, Case{"kill -TERM $$", 143}}) {
    const std::string program = writeScript("child", c.script);
    EXPECT_EQ(spawnAndWait({program}), c.status) << c.script;
  }
}

TEST_F(SpawnTest, TheChildGetsExactlyTheArgumentsGiven) {
  // The script writes its own path and then each argument on a line, and exits with the argument
  // count. The count of 4 shows that the empty argument was not dropped.
  const std::string program =
      writeScript("child", "printf '%s\\n' \"$0\" \"$@\" > " + pathOf("args") + "\nexit $#");
  EXPECT_EQ(spawnAndWait({program, "two words", "$HOME", "", "it's"}), 4);
  // $HOME arrives unexpanded and the empty argument leaves an empty line, as no shell interprets
  // the list on its way to the child.
  EXPECT_EQ(readFile("args"), program + "\ntwo words\n$HOME\n\nit's\n");
}

TEST_F(SpawnTest, TheChildSharesThisProcesssOutputStreams) {
  const std::string program = writeScript("child", "echo to-out; echo to-err >&2");
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // The child writes straight to the shared descriptor, so text still in this process's buffer has
  // to be flushed before the child starts.
  std::printf("before\n");  // buffered: must still come before the child's line
  const int status = spawnAndWait({program});
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "before\nto-out\n");
  EXPECT_EQ(err, "to-err\n");
}

TEST_F(SpawnTest, AProgramThatCannotStartThrowsWithThePathAndTheReason) {
  const std::string notExecutable = pathOf("plain-file");
  // The temporary stream closes at the end of this statement, leaving a file without execute
  // permission, which is what makes the start fail.
  std::ofstream(notExecutable) << "data\n";
  struct Case {
    std::vector<std::string> argv;
    std::string description;
  };
  for (const Case& c : {
           Case{{pathOf("missing")},
                "could not run " + pathOf("missing") + ": No such file or directory"},
           Case{{notExecutable, "x"}, "could not run " + notExecutable + ": Permission denied"},
           // Never looked up in PATH or the current folder.
           Case{{"sh", "-c", "true"}, "could not run sh: No such file or directory"},
       }) {
    // Both ways of starting a program must report the same failure with the same text.
    for (bool capturing : {false, true}) {
      try {
        if (capturing) {
          spawnCapturing(c.argv);
        } else {
          spawnAndWait(c.argv);
        }
        // Reached only if the call returned, meaning that no error was thrown.
        ADD_FAILURE() << c.argv[0] << " started";
      } catch (const SpawnError& error) {
        EXPECT_EQ(error.description(), c.description);
        EXPECT_EQ(std::string(error.what()), c.description);
      }
    }
  }
}

TEST_F(SpawnTest, CapturingCollectsBothStreamsWithoutBlockingAChattyChild) {
  // Far more than a pipe holds, on both streams in turns: a reader of one stream only would
  // leave the child blocked on the other.
  const std::string program =
      writeScript("child",
                  "i=0\nwhile [ $i -lt 2000 ]; do\n"
                  "  echo \"out line $i with some padding to fill the pipe faster......\"\n"
                  "  echo \"err line $i with some padding to fill the pipe faster......\" >&2\n"
                  "  i=$((i+1))\ndone\nexit 5");
  // Each stream carries about 120 KB (2000 lines of some 60 bytes), while a Linux pipe holds 64 KB
  // by default. Both therefore have to be drained while the child is still running.
  const CapturedRun run = spawnCapturing({program});
  EXPECT_EQ(run.status, 5);
  const std::string lastOut = "out line 1999 with some padding to fill the pipe faster......\n";
  const std::string lastErr = "err line 1999 with some padding to fill the pipe faster......\n";
  // The line count together with the first and last lines shows that nothing was lost at either
  // end, including what was still in the pipe when the child exited.
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 2000);
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2000);
  EXPECT_EQ(run.out.rfind("out line 0 ", 0), 0u);
  EXPECT_TRUE(run.out.ends_with(lastOut));
  EXPECT_TRUE(run.err.ends_with(lastErr));
  // Neither stream may contain the other's lines.
  EXPECT_EQ(run.out.find("err line"), std::string::npos);
  EXPECT_EQ(run.err.find("out line"), std::string::npos);
}

TEST_F(SpawnTest, CapturingGivesTheChildTheNullDeviceAsInput) {
  // On the null device read meets the end of input at once and fails, so the script takes the else
  // branch. An inherited terminal could leave it waiting.
  const std::string program =
      writeScript("child", "if read line; then echo \"read: $line\"; else echo eof; fi");
  const CapturedRun run = spawnCapturing({program});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "eof\n");
  EXPECT_EQ(run.err, "");
}

TEST_F(SpawnTest, CapturingReportsASignalAsOneHundredTwentyEightPlusIt) {
  const std::string program = writeScript("child", "echo partial; kill -9 $$");
  const CapturedRun run = spawnCapturing({program});
  EXPECT_EQ(run.status, 137);
  // Output written before the signal is kept, so a killed child still yields what it managed to
  // say.
  EXPECT_EQ(run.out, "partial\n");
}

}  // namespace
}  // namespace spawn_test
}  // namespace vantle::logs
