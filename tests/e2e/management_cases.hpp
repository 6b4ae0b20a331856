// The table shapes that the end-to-end tests of the management commands share. Each family's test
// file instantiates these suites with its own rows; the test bodies are in management_test.cpp.
#pragma once

#include <string>
#include <vector>

#include "tests/e2e/vantle_run.hpp"

namespace vantle::e2e {

// A command line and the one request it must send. In `request`, "@HOME@" stands for the sandbox's
// home folder, and a `payload` is written as the JSON object its text must hold.
struct SentCase {
  std::vector<std::string> args;
  std::string request;      // the exact JSON expected
  std::string folder = "";  // the working folder below the home folder ("" for the home folder)
};

class ManagementRequestTest : public VantleTest, public ::testing::WithParamInterface<SentCase> {
 public:
  // The one request received, its `payload` text parsed.
  nlohmann::json sentRequest() const;
};

// A command line refused before anything is sent.
struct RefusedCase {
  std::vector<std::string> args;
  int status;       // 1 for a refusal by the command, 64 for a usage error
  std::string err;  // the exact first line of standard error, without its newline
};

class ManagementRefusalTest : public VantleTest,
                              public ::testing::WithParamInterface<RefusedCase> {};

// Readable test names: the command line's words, with everything but letters and digits dropped.
std::string caseName(const std::vector<std::string>& args, size_t index);

template <class Case>
std::string nameOfCase(const ::testing::TestParamInfo<Case>& info) {
  return caseName(info.param.args, info.index);
}

}  // namespace vantle::e2e
