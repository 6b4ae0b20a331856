// What one `vantle status` costs from start to exit, next to the same exchange done by a client
// that links nothing but libc, both against the app's test double on a private socket.
//
// Both sides pay for process creation and the exchange; the difference is the tool's own start-up
// (loading, building its command tree, parsing, encoding and decoding JSON). The goal is a ratio
// of at most 1.2. Runs alternate between the two programs so that machine noise falls on both.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/fake_app.hpp"
#include "tests/support/sandbox.hpp"

extern char** environ;

namespace {

// Wall time of one run of `program status` in milliseconds; its output is thrown away.
double timeOneRun(const std::string& program, char** environment) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string command = "status";
  char* argv[] = {const_cast<char*>(program.c_str()), command.data(), nullptr};
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environment) != 0) {
    std::perror(program.c_str());
    std::exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  auto elapsed = std::chrono::steady_clock::now() - start;
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s status failed (%d)\n", program.c_str(), status);
    std::exit(1);
  }
  return std::chrono::duration<double, std::milli>(elapsed).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 300;
  vantle::testing::Sandbox sandbox;
  vantle::testing::FakeApp app(sandbox.portPath());
  app.setDefault(vantle::testing::Reply::json(R"({"status":"Home: 1234 files, idle"})"));

  std::vector<std::string> variables = sandbox.environment();
  std::vector<char*> environment;
  for (auto& variable : variables) environment.push_back(variable.data());
  environment.push_back(nullptr);

  std::vector<double> tool, minimal;
  for (int i = 0; i < 10; ++i) {  // warm the page cache for both
    timeOneRun(VANTLE_BINARY, environment.data());
    timeOneRun(MINIMAL_CLIENT, environment.data());
  }
  for (int i = 0; i < runs; ++i) {
    tool.push_back(timeOneRun(VANTLE_BINARY, environment.data()));
    minimal.push_back(timeOneRun(MINIMAL_CLIENT, environment.data()));
  }
  double toolMedian = median(tool), minimalMedian = median(minimal);
  std::printf("vantle status:  %.3f ms (median of %d)\n", toolMedian, runs);
  std::printf("minimal client: %.3f ms (median of %d)\n", minimalMedian, runs);
  std::printf("ratio: %.2f (goal: at most 1.20)\n", toolMedian / minimalMedian);
  return 0;
}
