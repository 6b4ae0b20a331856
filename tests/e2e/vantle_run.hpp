// What every end-to-end test needs: the built `vantle` run in a sandbox of its own (home, XDG
// folders, runtime folder), and the test double of the app on the sandbox's socket.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/fake_app.hpp"
#include "tests/support/run_process.hpp"
#include "tests/support/sandbox.hpp"

namespace vantle::e2e {

using testing::FakeApp;
using testing::ProcessResult;
using testing::Reply;

class VantleTest : public ::testing::Test {
 protected:
  testing::Sandbox sandbox;
  std::unique_ptr<FakeApp> app;

  // Starts the test double with one scripted reply for the first request.
  FakeApp& startApp(Reply first = Reply::json("{}")) {
    app = std::make_unique<FakeApp>(sandbox.portPath());
    app->enqueue(std::move(first));
    return *app;
  }

  // Runs `vantle args...` in the sandbox's home folder. `environment` entries are "NAME=value".
  ProcessResult run(const std::vector<std::string>& args,
                    const std::vector<std::string>& environment = {}, double timeout = 30) {
    std::vector<std::string> argv{VANTLE_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return testing::runProcess(argv, sandbox.environment(environment), sandbox.home, timeout);
  }

  // The one request the app received, parsed.
  nlohmann::json onlyRequest() const {
    auto requests = app->requests();
    if (requests.size() != 1 || !requests[0].data) {
      ADD_FAILURE() << "expected exactly one request with data, got " << requests.size();
      return nullptr;
    }
    return nlohmann::json::parse(*requests[0].data);
  }
};

// One command line against one scripted first answer, and how it must end.
struct OutputCase {
  std::vector<std::string> args;
  Reply reply;
  int status;
  std::string out;
  std::string err;
};

class OutputTest : public VantleTest, public ::testing::WithParamInterface<OutputCase> {
 protected:
  // Runs the case's command line and checks its exit status and both streams.
  void expectOutput() {
    startApp(GetParam().reply);
    auto result = run(GetParam().args);
    EXPECT_EQ(result.status, GetParam().status);
    EXPECT_EQ(result.out, GetParam().out);
    EXPECT_EQ(result.err, GetParam().err);
  }
};

}  // namespace vantle::e2e
