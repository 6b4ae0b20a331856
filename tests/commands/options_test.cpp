// The readers of the values that management commands check themselves.
#include "commands/options.hpp"

#include <gtest/gtest.h>

#include "commands/filter.hpp"
#include "commands/mac.hpp"

namespace vantle::commands {
namespace options_test {
namespace {

// Checks three small readers of command values: whole decimal numbers, comma-separated folder
// lists, and the receive timeout chosen for each mac action. The first two are tables of text
// against result, where an empty optional means the text is refused.
struct DecimalCase {
  const char* text;
  std::optional<int64_t> value;
};

class DecimalIntegerTest : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(DecimalIntegerTest, ReadsOnlyPlainDecimal) {
  EXPECT_EQ(parseDecimalInteger(GetParam().text), GetParam().value) << GetParam().text;
}

// The entire text must be one number with at most one sign: spaces, units, fractions and exponents
// are refused, not cut off. A leading zero does not mean octal, so 010 is 10. One step past either
// end of int64_t is refused and not clamped to the limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecimalIntegerTest,
    ::testing::Values(DecimalCase{"0", 0}, DecimalCase{"3600", 3600}, DecimalCase{"+42", 42},
                      DecimalCase{"-5", -5}, DecimalCase{"010", 10}, DecimalCase{"-0", 0},
                      DecimalCase{"9223372036854775807", INT64_MAX},
                      DecimalCase{"-9223372036854775808", INT64_MIN},
                      DecimalCase{"9223372036854775808", std::nullopt},
                      DecimalCase{"-9223372036854775809", std::nullopt},
                      DecimalCase{"", std::nullopt}, DecimalCase{"+", std::nullopt},
                      DecimalCase{"-", std::nullopt}, DecimalCase{"+-1", std::nullopt},
                      DecimalCase{" 1", std::nullopt}, DecimalCase{"1 ", std::nullopt},
                      DecimalCase{"1.0", std::nullopt}, DecimalCase{"1h", std::nullopt},
                      DecimalCase{"0x10", std::nullopt}, DecimalCase{"1e3", std::nullopt},
                      DecimalCase{"\xD9\xA1", std::nullopt}));

struct FolderCase {
  const char* text;
  std::vector<std::string> folders;
};

class FolderListTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(FolderListTest, SplitsDropsThenTrims) {
  EXPECT_EQ(splitFolderList(GetParam().text), GetParam().folders) << GetParam().text;
}

// Empty pieces are dropped before trimming, so a piece of blanks survives as an empty string.
// "~/Pictures,,~/Desktop , " splits into four pieces, loses the empty second one, and the last, a
// single space, is trimmed to "". Trimming takes spaces and tabs but leaves a newline, as in
// "a\n".
INSTANTIATE_TEST_SUITE_P(
    Cases, FolderListTest,
    ::testing::Values(FolderCase{"", {}}, FolderCase{",,,", {}}, FolderCase{"a", {"a"}},
                      FolderCase{"~/Pictures, ~/Desktop", {"~/Pictures", "~/Desktop"}},
                      FolderCase{"~/Pictures,,~/Desktop , ", {"~/Pictures", "~/Desktop", ""}},
                      FolderCase{"\t a b \t,c", {"a b", "c"}}, FolderCase{" ", {""}},
                      FolderCase{",x,", {"x"}}, FolderCase{"a\n,b", {"a\n", "b"}}));

// Only add and discover have values of their own; the other actions listed share 15.
TEST(MacTimeoutTest, FindingAndPairingGetLonger) {
  EXPECT_EQ(macReceiveTimeout("add"), 90);
  EXPECT_EQ(macReceiveTimeout("discover"), 20);
  for (const char* action :
       {"list", "remove", "enable", "disable", "every-search", "filter-only"}) {
    EXPECT_EQ(macReceiveTimeout(action), 15) << action;
  }
}

}  // namespace
}  // namespace options_test
}  // namespace vantle::commands
