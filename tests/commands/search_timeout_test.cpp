// How long a search waits for the app, by query.
#include "commands/search_timeout.hpp"

#include <gtest/gtest.h>

namespace vantle::commands {
namespace search_timeout_test {
namespace {

// The everything flag is a separate input because it sets the wait whatever the query says.
struct Case {
  const char* query;
  bool everything;
  double expected;
};

// GoogleTest finds this through the namespace of Case, so it has to stay beside the struct.
// Without it, a failing row would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.query << (c.everything ? " (everything)" : "");
}

class SearchTimeoutTest : public ::testing::TestWithParam<Case> {};

TEST_P(SearchTimeoutTest, ChoosesTheWaitForTheQuery) {
  EXPECT_EQ(searchReceiveTimeout(GetParam().query, GetParam().everything), GetParam().expected)
      << GetParam().query;
}

// A filter counts only at the start of a word, in any case and after an optional "!": "dm:today"
// gives 90, "xdm:today" 10. No-break and ideographic spaces separate words; a zero-width space
// does not. Brackets need "[" before "]", so "a ] b [" stays at 10. The literals are split before
// "dm" because d is a hex digit and would be read as part of the escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, SearchTimeoutTest,
    ::testing::Values(Case{"notes", false, 10}, Case{"dm:today invoice", false, 90},
                      Case{"Size:>1mb", false, 90}, Case{"notes[draft", false, 10},
                      Case{"[paid]", false, 90}, Case{"a ] b [", false, 10},
                      Case{"x [a] y", false, 90}, Case{"notes", true, 150},
                      Case{"dm:today", true, 150}, Case{"xdm:today", false, 10},
                      Case{"!content:paid", false, 90}, Case{"a !content:paid", false, 90},
                      Case{"content:paid", false, 90}, Case{"x!content:paid", false, 10},
                      Case{"MODIFIED:2024", false, 90}, Case{"report created:2025", false, 90},
                      Case{"dc:today", false, 90}, Case{"dm today", false, 10},
                      Case{"size", false, 10}, Case{"a\tsize:1mb", false, 90},
                      Case{"a\nDM:1d", false, 90},
                      Case{"a\xC2\xA0"
                           "dm:1d",
                           false, 90},
                      Case{"a\xE3\x80\x80"
                           "dm:1d",
                           false, 90},
                      Case{"a\xE2\x80\x8B"
                           "dm:1d",
                           false, 10},
                      Case{"a_dm:1d", false, 10}, Case{"", false, 10}, Case{"dm:", false, 90}));

}  // namespace
}  // namespace search_timeout_test
}  // namespace vantle::commands
