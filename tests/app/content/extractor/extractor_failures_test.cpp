// A reader that crashes, hangs, swells or answers nonsense, through the real client and the
// extractor program with a scripted reader: each read fails with its reason, the process is
// killed and reaped, and the next read gets a fresh one.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>

#include "app/content/extractor/extract_reasons.hpp"
#include "app/content/extractor/extractor.hpp"
#include "tests/app/content/extractor/extractor_fixture.hpp"

namespace vantle::app::content {
namespace extractor_failures_test {
namespace {

using extractor_testing::zombieChildren;

class ExtractorFailuresTest : public ::testing::Test, public extractor_testing::ExtractorFixture {
 protected:
  ExtractorOptions options() {
    ExtractorOptions options = optionsFor(VANTLE_SCRIPTED_EXTRACT);
    options.secondsPerFile = 1;
    options.memoryBytes = 128u << 20;
    options.limits.maxTextBytes = 1u << 20;
    return options;
  }
};

struct FailureCase {
  const char* script;
  const char* reason;
};

TEST_F(ExtractorFailuresTest, EachFailureEndsTheProcessWithItsReasonAndTheNextReadWorks) {
  const FailureCase cases[] = {
      {"abort", kReaderCrashed},
      {"segv", kReaderCrashed},
      {"hang", kTookTooLong},
      {"hog 4000000000", kNeededTooMuchMemory},
      {"hog-block 4000000000", kNeededTooMuchMemory},
      {"huge 3000000", kReplyTooLong},
      {"garbage", kReplyDamaged},
  };
  const std::string fine = file("fine", "text all is well");
  Extractor extractor(options());
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.script);
    ASSERT_EQ(extractor.read(fine).document.text, "all is well");
    const pid_t before = extractor.process();
    const auto start = std::chrono::steady_clock::now();
    const ReadOutcome outcome = extractor.read(file("script", c.script));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_EQ(outcome.status, ReadStatus::failed);
    EXPECT_EQ(outcome.reason, c.reason);
    EXPECT_EQ(outcome.document.text, "");
    EXPECT_EQ(zombieChildren(), std::vector<pid_t>{});

    const ReadOutcome next = extractor.read(fine);
    EXPECT_EQ(next.status, ReadStatus::read);
    EXPECT_EQ(next.document.text, "all is well");
    // The memory a C++ reader could not get is its own failure, after which the same process
    // serves on; every other failure costs the process.
    if (extractor.process() == before) {
      EXPECT_STREQ(c.reason, kNeededTooMuchMemory);
    } else {
      EXPECT_NE(extractor.process(), before);
      EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(before)));
    }
  }
}

TEST_F(ExtractorFailuresTest, AReplyJustWithinTheLimitsIsRead) {
  ExtractorOptions limited = options();
  Extractor extractor(limited);
  const ReadOutcome outcome =
      extractor.read(file("script", "huge " + std::to_string(limited.limits.maxTextBytes)));
  EXPECT_EQ(outcome.status, ReadStatus::read);
  EXPECT_EQ(outcome.document.text, std::string(limited.limits.maxTextBytes, 'x'));
}

TEST_F(ExtractorFailuresTest, AProcessThatDiedBetweenReadsIsReapedAndReplaced) {
  const std::string fine = file("fine", "text still here");
  Extractor extractor(options());
  ASSERT_EQ(extractor.read(fine).document.text, "still here");
  const pid_t first = extractor.process();
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  // Until it is reaped it is a zombie; give the kernel a moment to make it one.
  for (int i = 0; i < 200 && zombieChildren().empty(); ++i) ::usleep(5000);
  const ReadOutcome outcome = extractor.read(fine);
  EXPECT_EQ(outcome.document.text, "still here");
  EXPECT_NE(extractor.process(), first);
  EXPECT_EQ(extractor.lastEndSignal(), SIGKILL);
  EXPECT_EQ(zombieChildren(), std::vector<pid_t>{});
}

}  // namespace
}  // namespace extractor_failures_test
}  // namespace vantle::app::content
