// What an in-process test of a polling command needs: the app's test double on a sandboxed
// socket, a fake clock that the command's pacing reads and its sleeps move on, and the two
// output streams captured.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands/poll_pacing.hpp"
#include "link/command_deadline.hpp"
#include "link/errors.hpp"
#include "tests/support/fake_app.hpp"
#include "tests/support/sandbox.hpp"
#include "tests/support/scoped_environment.hpp"

namespace vantle::commands {

enum class Ending { success, bareFailure, transportError, cliError };

class AppHarness : public ::testing::Test {
 protected:
  vantle::testing::Sandbox sandbox;
  vantle::testing::ScopedEnvironment runtime{"XDG_RUNTIME_DIR", sandbox.runtimeDir.c_str()};
  vantle::testing::ScopedEnvironment origin{"VANTLE_ORIGIN", nullptr};
  vantle::testing::FakeApp app{sandbox.portPath()};

  double clock = 1000;                    // what pacing.now() answers
  std::vector<double> sleeps;             // every sleep the command asked for, in seconds
  std::function<void()> onSleep = [] {};  // runs after each sleep
  PollPacing pacing{1, [this] { return clock; },
                    [this](double seconds) {
                      sleeps.push_back(seconds);
                      clock += seconds;
                      onSleep();
                    }};

  std::string out;
  std::string err;
  std::string errorMessage;  // of a TransportError or CLIError

  ~AppHarness() override { link::setCommandDeadline(std::nullopt); }

  // Runs `body` with both streams captured and tells how it ended.
  Ending capture(const std::function<void()>& body) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    Ending ending = Ending::success;
    try {
      body();
    } catch (const link::BareFailure&) {
      ending = Ending::bareFailure;
    } catch (const link::TransportError& error) {
      ending = Ending::transportError;
      errorMessage = error.message();
    } catch (const link::CLIError& error) {
      ending = Ending::cliError;
      errorMessage = error.description();
    }
    out = ::testing::internal::GetCapturedStdout();
    err = ::testing::internal::GetCapturedStderr();
    return ending;
  }

  // Every request the app received, parsed.
  std::vector<nlohmann::json> requests() const {
    std::vector<nlohmann::json> parsed;
    for (const auto& request : app.requests()) {
      parsed.push_back(request.data ? nlohmann::json::parse(*request.data) : nlohmann::json());
    }
    return parsed;
  }
};

}  // namespace vantle::commands
