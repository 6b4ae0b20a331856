// Tests of the in-process command runner: capture of both streams whatever their size, the
// command deadline for exactly one run, and the descriptors put back however the run ends.
#include "mcp/command_runner.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "link/command_deadline.hpp"
#include "tests/mcp/fake_command_line.hpp"

namespace vantle::mcp {
namespace command_runner_test {
namespace {

using testing::FakeCommandLine;

ino_t inodeOf(int fd) {
  struct stat info {};
  fstat(fd, &info);
  return info.st_ino;
}

TEST(CommandRunnerTest, CapturesMoreThanAPipeHoldsOnBothStreams) {
  FakeCommandLine command;
  command.out = std::string(3 * 1024 * 1024, 'o') + "\n";
  command.err = std::string(1024 * 1024, 'e');
  ino_t out = inodeOf(1), err = inodeOf(2);
  CommandRun run = runCommand({"x"}, 30);
  EXPECT_EQ(run.stdoutText, command.out);
  EXPECT_EQ(run.stderrText, command.err);
  EXPECT_EQ(inodeOf(1), out);
  EXPECT_EQ(inodeOf(2), err);
}

TEST(CommandRunnerTest, PassesTheOutcomeAndReplacesBytesThatAreNotUtf8) {
  FakeCommandLine command;
  command.out = "caf\xC3\xA9 \xFF\xC3 ok";
  command.outcome = {64, "Invalid value", "usage"};
  CommandRun run = runCommand({"x"}, 30);
  EXPECT_EQ(run.stdoutText, "caf\xC3\xA9 \xEF\xBF\xBD\xEF\xBF\xBD ok");
  EXPECT_EQ(run.exitCode, 64);
  EXPECT_EQ(run.message, "Invalid value");
}

TEST(CommandRunnerTest, SetsTheDeadlineForTheRunOnly) {
  FakeCommandLine command;
  ASSERT_FALSE(link::commandDeadline());
  runCommand({"x"}, 600);
  EXPECT_FALSE(link::commandDeadline());
  ASSERT_EQ(command.deadlineMilliseconds.size(), 1u);
  EXPECT_GT(command.deadlineMilliseconds[0], 590 * 1000);
  EXPECT_LE(command.deadlineMilliseconds[0], 600 * 1000);
}

TEST(CommandRunnerTest, PutsEverythingBackWhenTheRunThrows) {
  ino_t out = inodeOf(1), err = inodeOf(2);
  setCommandLineRunner([](std::vector<std::string>) -> commands::CommandOutcome {
    std::fputs("half a line", stdout);
    throw std::runtime_error("broken");
  });
  EXPECT_THROW(runCommand({"x"}, 30), std::runtime_error);
  setCommandLineRunner(nullptr);
  EXPECT_FALSE(link::commandDeadline());
  EXPECT_EQ(inodeOf(1), out);
  EXPECT_EQ(inodeOf(2), err);
}

size_t openDescriptors() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

TEST(CommandRunnerTest, RunsCommandsOneAfterAnotherWithoutLeakingDescriptors) {
  FakeCommandLine command;
  size_t before = openDescriptors();
  for (int i = 0; i < 50; ++i) {
    command.out = "run " + std::to_string(i);
    EXPECT_EQ(runCommand({"x"}, 30).stdoutText, command.out);
  }
  EXPECT_EQ(openDescriptors(), before);
}

// A command may start a program that lives on with the command's standard output still open (an
// opener handing a file to a desktop program, say). The call must end with the command, and a
// second call must not see what that program writes later.
TEST(CommandRunnerTest, AProgramLeftRunningWithTheOutputOpenDoesNotHoldTheCallUp) {
  int release[2];
  ASSERT_EQ(::pipe(release), 0);
  pid_t child = -1;
  setCommandLineRunner([&](std::vector<std::string>) -> commands::CommandOutcome {
    std::fputs("started", stdout);
    std::fflush(stdout);
    child = ::fork();
    if (child == 0) {
      // Waits until the test lets it go, then writes into the output it inherited.
      char byte;
      ::close(release[1]);
      while (::read(release[0], &byte, 1) < 0) {
      }
      static const char late[] = "late";
      [[maybe_unused]] ssize_t wrote = ::write(1, late, sizeof late - 1);
      ::_exit(0);
    }
    return {};
  });
  CommandRun first = runCommand({"x"}, 30);
  ::close(release[0]);
  ::close(release[1]);  // the child reads end of file and writes "late"
  ASSERT_GT(child, 0);
  int status = 0;
  ::waitpid(child, &status, 0);
  setCommandLineRunner(nullptr);
  EXPECT_EQ(first.stdoutText, "started");
  FakeCommandLine command;
  command.out = "second";
  EXPECT_EQ(runCommand({"x"}, 30).stdoutText, "second");
}

}  // namespace
}  // namespace command_runner_test
}  // namespace vantle::mcp
