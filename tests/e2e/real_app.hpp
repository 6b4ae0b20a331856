// End-to-end tests against the real app stand-in: `vantle-app` started on the sandbox's home,
// with helpers to lay out files there and to wait for what arrives a moment later.
#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/vantle_run.hpp"
#include "tests/support/running_app.hpp"

namespace vantle::e2e {

class AppTest : public VantleTest {
 protected:
  std::unique_ptr<testing::RunningApp> realApp;

  // An app that stops uncleanly (a crash, or a leak the sanitizer build reports) fails the test.
  void TearDown() override {
    if (!realApp) return;
    std::string said = realApp->errorOutput();
    EXPECT_EQ(realApp->stop(), 0) << said;
  }

  void make(const std::string& relative) {
    std::filesystem::path path = std::filesystem::path(sandbox.home) / relative;
    if (relative.back() == '/') {
      std::filesystem::create_directories(path);
    } else {
      std::filesystem::create_directories(path.parent_path());
      std::ofstream(path) << "x";
    }
  }

  // Starts vantle-app on the sandbox's home and waits for its first walk to end. `environment`
  // entries ("NAME=value") are added to the sandbox's.
  void startRealApp(std::vector<std::string> args = {"--no-tcp"},
                    const std::vector<std::string>& environment = {}) {
    // The drives it sees are the test's: those written into mountTable(), none by default.
    if (std::find(args.begin(), args.end(), "--mount-table") == args.end()) {
      if (!std::filesystem::exists(mountTable())) std::ofstream{mountTable()};
      args.insert(args.end(), {"--mount-table", mountTable()});
    }
    realApp =
        std::make_unique<testing::RunningApp>(VANTLE_APP, args, sandbox.environment(environment));
    waitUntil([&] { return run({"status", "--json"}).out.find("\"idle\"") != std::string::npos; });
  }

  // Polls `done` for up to 10 seconds; live changes take a moment to arrive.
  template <class Done>
  bool waitUntil(Done done) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  std::string home(const std::string& relative) { return sandbox.home + "/" + relative; }

  // The mount table the app reads, in /proc/self/mountinfo's format.
  std::string mountTable() const { return sandbox.root + "/mountinfo"; }
};

}  // namespace vantle::e2e
