// A stand-in for the program's command-line runner in MCP tests: it records the command lines the
// tools run and the deadline each had, and writes and returns what the test scripted.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "link/command_deadline.hpp"
#include "mcp/command_runner.hpp"

namespace vantle::testing {

struct FakeCommandLine {
  // What the next runs print and how they end.
  std::string out;
  std::string err;
  commands::CommandOutcome outcome;
  // When set, what a run prints on standard output, by its words (instead of `out`).
  std::function<std::string(const std::vector<std::string>&)> respond;
  // What the runs saw.
  std::vector<std::vector<std::string>> lines;
  std::vector<int> deadlineMilliseconds;  // -1 for a run without a deadline

  FakeCommandLine() {
    mcp::setCommandLineRunner([this](std::vector<std::string> words) {
      lines.push_back(words);
      const auto& deadline = link::commandDeadline();
      deadlineMilliseconds.push_back(deadline ? deadline->pollMilliseconds() : -1);
      std::string printed = respond ? respond(words) : out;
      std::fwrite(printed.data(), 1, printed.size(), stdout);
      std::fwrite(err.data(), 1, err.size(), stderr);
      return outcome;
    });
  }
  ~FakeCommandLine() { mcp::setCommandLineRunner(nullptr); }
  FakeCommandLine(const FakeCommandLine&) = delete;
  FakeCommandLine& operator=(const FakeCommandLine&) = delete;

  // The deadline of the last run in whole seconds, rounded to the nearest.
  int lastTimeoutSeconds() const { return (deadlineMilliseconds.back() + 500) / 1000; }
};

}  // namespace vantle::testing
