// Search results on a terminal against the real app: a file name's control characters never
// reach the terminal, while a pipe still gets every byte of the name.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/e2e/real_app.hpp"
#include "tests/support/run_process.hpp"

namespace vantle::e2e {
namespace terminal_output_test {
namespace {

// Retitles the window and wipes the line above, where a terminal takes it as written.
const std::string kHostileName = "minutes\x1b]0;owned\x07\x1b[1A\x1b[2K.txt";

class TerminalOutputTest : public AppTest {
 protected:
  void SetUp() override {
    std::ofstream(home(kHostileName)) << "x";
    make("docs/minutes-list/");
    startRealApp();
  }

  testing::ProcessResult runOnTerminal(const std::vector<std::string>& args) {
    std::vector<std::string> argv{VANTLE_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return testing::runOnTerminal(argv, sandbox.environment(), sandbox.home);
  }
};

TEST_F(TerminalOutputTest, ShowsControlCharactersOfNamesAsQuestionMarks) {
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"minutes"}, {"search", "-v", "minutes"}}) {
    auto result = runOnTerminal(args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out.find('\x1b'), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find('\x07'), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(home("minutes?]0;owned??[1A?[2K.txt")), std::string::npos)
        << result.out;
    // A folder keeps its "/", and the lines their ends.
    EXPECT_NE(result.out.find(home("docs/minutes-list/")), std::string::npos) << result.out;
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 2) << result.out;
  }
}

TEST_F(TerminalOutputTest, APipeGetsTheNameAsItIs) {
  auto result = run({"minutes"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find(home(kHostileName) + "\n"), std::string::npos) << result.out;
}

}  // namespace
}  // namespace terminal_output_test
}  // namespace vantle::e2e
