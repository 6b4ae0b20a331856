// Tests of the process runner that end-to-end client tests go through: what
// the child gets (arguments, input, environment, folder, descriptors) and
// what comes back (output, status), including children that misbehave.
#include "tests/support/run_process.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>
#include <stdexcept>

#include "tests/support/sandbox.hpp"

namespace vantle::testing {
namespace run_process_test {
namespace {

// Runs small shell commands through runProcess and checks what they received and what came back.
// Most tests take their environment from a fresh Sandbox, so PATH is the test process's own while
// the home folders are temporary. The cases cover large transfers in both directions, the exact
// environment and folder, leaked descriptors, the time limit, a background process that keeps
// stdout open, and failures to start. This helper splits output into lines without their newlines,
// so a final newline adds no empty entry.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) out.push_back(line);
  return out;
}

TEST(RunProcessTest, CapturesStatusStreamsAndInput) {
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    std::optional<std::string> input;
    int status;
    std::string out;
    std::string err;
  };
  // 1 << 20 is 1048576 bytes, more than a pipe holds by default on Linux, so the runner has to
  // send it in several rounds.
  const std::string megabyte(1 << 20, 'i');
  const Case cases[] = {
      {"exit code and both streams",
       {"sh", "-c", "echo out; echo err >&2; exit 3"},
       std::nullopt,
       3,
       "out\n",
       "err\n"},
      {"input then end of file", {"cat"}, "hello\nworld", 0, "hello\nworld", ""},
      {"no input means /dev/null", {"cat"}, std::nullopt, 0, "", ""},
      {"large input", {"wc", "-c"}, megabyte, 0, "1048576\n", ""},
      // Reading stdout to the end first would deadlock on the full stderr pipe.
      {"large output on both streams",
       {"sh", "-c", "head -c 300000 /dev/zero >&2; head -c 200000 /dev/zero"},
       std::nullopt,
       0,
       std::string(200000, '\0'),
       std::string(300000, '\0')},
      // The unread rest of the input must not kill us with SIGPIPE.
      {"child ignores its input",
       {"sh", "-c", "head -c 1 >/dev/null; echo read"},
       megabyte,
       0,
       "read\n",
       ""},
      {"killed by a signal", {"sh", "-c", "kill -TERM $$"}, std::nullopt, 128 + 15, "", ""},
  };
  Sandbox sandbox;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult result = runProcess(c.argv, sandbox.environment(), "", 30, c.input);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, c.status);
    // Sizes are compared on their own and contents through EXPECT_TRUE, so a mismatch prints two
    // numbers and not hundreds of thousands of bytes.
    EXPECT_EQ(result.out.size(), c.out.size());
    EXPECT_TRUE(result.out == c.out);
    EXPECT_EQ(result.err.size(), c.err.size());
    EXPECT_TRUE(result.err == c.err);
  }
}

TEST(RunProcessTest, ChildGetsExactlyTheGivenEnvironmentAndFolder) {
  Sandbox sandbox;
  std::vector<std::string> environment = sandbox.environment({"VANTLE_MARK=one two"});
  const ProcessResult env = runProcess({"env"}, environment);
  ASSERT_EQ(env.status, 0) << env.err;
  std::vector<std::string> got = lines(env.out);
  // The order of the variables is not part of the promise, so both lists are sorted. Comparing
  // whole lists also catches a variable that is extra, missing or doubled.
  std::sort(got.begin(), got.end());
  std::sort(environment.begin(), environment.end());
  EXPECT_EQ(got, environment);

  // The comparison works because the sandbox root is resolved with realpath, so no symbolic link
  // makes the reported folder differ.
  const ProcessResult pwd = runProcess({"pwd"}, sandbox.environment(), sandbox.home);
  EXPECT_EQ(pwd.out, sandbox.home + "\n");
}

TEST(RunProcessTest, ChildInheritsNoExtraDescriptors) {
  // Descriptors this process already passes on are not the runner's doing.
  std::set<std::string> inheritable = {"0", "1", "2"};
  DIR* folder = opendir("/proc/self/fd");
  ASSERT_NE(folder, nullptr);
  for (dirent* entry = readdir(folder); entry != nullptr; entry = readdir(folder)) {
    const int fd = std::atoi(entry->d_name);
    // Skips "." and "..", and the descriptor that reads this very folder, which closedir is about
    // to close.
    if (entry->d_name[0] != '.' && fd != dirfd(folder) && (fcntl(fd, F_GETFD) & FD_CLOEXEC) == 0) {
      inheritable.insert(entry->d_name);
    }
  }
  closedir(folder);

  Sandbox sandbox;
  // Passing input makes the runner create a third pipe, so its ends are checked for leaks as well.
  const ProcessResult result =
      runProcess({"sh", "-c", "ls /proc/$$/fd"}, sandbox.environment(), "", 30, "input");
  ASSERT_EQ(result.status, 0) << result.err;
  for (const std::string& fd : lines(result.out))
    EXPECT_TRUE(inheritable.count(fd) == 1) << "leaked fd " << fd;
}

TEST(RunProcessTest, TimeoutKillsChild) {
  Sandbox sandbox;
  // The limit of 0.3 s is far below the 10 s sleep, so the exit can only come from SIGKILL, number
  // 9, giving status 137.
  const ProcessResult result = runProcess({"sleep", "10"}, sandbox.environment(), "", 0.3);
  EXPECT_TRUE(result.timedOut);
  EXPECT_EQ(result.status, 128 + 9);
}

TEST(RunProcessTest, ChildExitEndsWaitEvenIfPipesStayOpen) {
  Sandbox sandbox;
  // The background sleep keeps stdout open well past the time limit.
  const ProcessResult result =
      runProcess({"sh", "-c", "sleep 60 & echo $!"}, sandbox.environment(), "", 10);
  // The shell prints the background process's pid; atoi gives 0 if nothing usable came back.
  const pid_t sleeper = static_cast<pid_t>(std::atoi(result.out.c_str()));
  // The guard matters: kill with pid 0 would signal the test's own process group. The sleep has to
  // be ended here because the runner kills the group only on a time-out or a poll error.
  if (sleeper > 0) kill(sleeper, SIGKILL);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.status, 0);
  EXPECT_GT(sleeper, 0) << result.out;
}

TEST(RunProcessTest, RejectsWhatCannotRun) {
  Sandbox sandbox;
  EXPECT_THROW(runProcess({}, sandbox.environment()), std::invalid_argument);
  EXPECT_THROW(runProcess({"vantle-no-such-program"}, sandbox.environment()), std::runtime_error);
  // Looked up in the child's PATH, not ours.
  EXPECT_THROW(runProcess({"sh", "-c", "true"}, sandbox.environment({"PATH=" + sandbox.home})),
               std::runtime_error);
  // The program exists, but the change of folder fails in the child, and posix_spawn reports that
  // as a failed start.
  EXPECT_THROW(runProcess({"true"}, sandbox.environment(), sandbox.root + "/absent"),
               std::runtime_error);
}

}  // namespace
}  // namespace run_process_test
}  // namespace vantle::testing
