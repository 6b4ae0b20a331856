// The hidden hand-over to the shell, where it does not apply and where it cannot start.
#include "cli/hand_over.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace vantle::cli {
namespace hand_over_test {
namespace {

// Tries handOverToShell with a shell path that does not exist, so a hand-over taken by mistake
// cannot replace the test process. The first test gives it argument lists that must be declined,
// and the second forks a child to watch a hand-over that is taken but cannot start.
TEST(HandOverTest, AppliesOnlyToTheExactFirstArgumentWithSomethingAfterIt) {
  for (std::vector<std::string> words : {std::vector<std::string>{"vantle"},
                                         {"vantle", "--keep-debug-logs-daemon"},
                                         {"vantle", "status", "--keep-debug-logs-daemon", "-c"},
                                         {"vantle", "--keep-debug-logs-daemon=1", "-c", "x"}}) {
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    // An argument vector ends in a null pointer that the count leaves out.
    argv.push_back(nullptr);
    EXPECT_FALSE(handOverToShell(static_cast<int>(words.size()), argv.data(), "/nonexistent/sh"))
        << words.size();
  }
}

TEST(HandOverTest, ShellThatCannotStartIsReportedLikePerror) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(pipeFds[1], STDERR_FILENO);
    std::string words[] = {"vantle", "--keep-debug-logs-daemon", "-c", "true"};
    char* argv[] = {words[0].data(), words[1].data(), words[2].data(), words[3].data(), nullptr};
    // _exit keeps the child from running the exit handlers and flushing the buffers it copied from
    // the test runner. A declined hand-over would show up as status 0.
    _exit(handOverToShell(4, argv, "/nonexistent/sh") ? 127 : 0);
  }
  // The read loop ends at end of file, which comes only once every write end is closed, the
  // parent's own included.
  close(pipeFds[1]);
  std::string err;
  char buffer[256];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) err.append(buffer, n);
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 127);
  EXPECT_EQ(err, "execv /bin/sh: No such file or directory\n");
}

}  // namespace
}  // namespace hand_over_test
}  // namespace vantle::cli
