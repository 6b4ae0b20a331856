// The notes a search inside files adds to its status.
#include "app/answers/content_notes.hpp"

#include <gtest/gtest.h>

namespace vantle::app {
namespace content_notes_test {
namespace {

// Checks the exact wording of two notes: readingNotes turns a report of a direct read into what
// was left out, and contentIndexNote turns the indexer's status into what is still to come. The
// first runs from a table in which each row becomes a test under its own name; the second takes
// one status through its states, so each check builds on the fields set before it. A note begins
// with a space and stands in parentheses, ready to follow other text, and is empty when there is
// nothing to say.
struct ReadingCase {
  const char* name;
  // The rows fill this by position: files left out on slow drives, files found, the most read this
  // time, the most read with --read-all, whether --read-all was given, and whether time ran out.
  ReadingReport report;
  const char* expected;
};

class ReadingNotesTest : public ::testing::TestWithParam<ReadingCase> {};

TEST_P(ReadingNotesTest, SaysWhatWasNotRead) {
  EXPECT_EQ(readingNotes(GetParam().report), GetParam().expected);
}

// AllRead sits on the limit: 2,000 found of at most 2,000 gives no note, while 2,001 does.
// ManyOnSlowDrives shows two notes in a row, slow drives first.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadingNotesTest,
    ::testing::Values(
        ReadingCase{"AllRead", {0, 2000, 2000, 200000, false, false}, ""},
        ReadingCase{"OneOnASlowDrive",
                    {1, 10, 2000, 200000, false, false},
                    " (1 file on slow drives not read: --read-all reads them)"},
        ReadingCase{"ManyOnSlowDrives",
                    {1234, 5000, 2000, 200000, false, false},
                    " (1,234 files on slow drives not read: --read-all reads them)"
                    " (only the first 2,000 of the 5,000 files found were read: --read-all "
                    "reads up to 200,000)"},
        ReadingCase{"MoreFoundThanRead",
                    {0, 2001, 2000, 200000, false, false},
                    " (only the first 2,000 of the 2,001 files found were read: --read-all "
                    "reads up to 200,000)"},
        // With --read-all there is nothing more to offer.
        ReadingCase{"MoreFoundThanReadAllReads",
                    {0, 1500000, 200000, 200000, true, false},
                    " (only the first 200,000 of the 1,500,000 files found were read)"},
        ReadingCase{
            "OutOfTime", {0, 100, 2000, 200000, true, true}, " (reading stopped after a minute)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ContentIndexNoteTest, NamesWhatIsLeftToReadWhileTheIndexFills) {
  content::ContentStatus status;
  status.indexed = 10;
  EXPECT_EQ(contentIndexNote(status), "");
  // Counts are grouped by thousands, so 12345 must come out as 12,345.
  status.waiting = 12345;
  EXPECT_EQ(contentIndexNote(status), " (the content index is still reading files: 12,345 to go)");
  status.waiting = 0;
  status.syncing = true;  // the app is still offering its files: how many is not known yet
  EXPECT_EQ(contentIndexNote(status), " (the content index is still reading files)");
  // The indexer has not said anything yet.
  EXPECT_EQ(contentIndexNote(std::nullopt), " (the content index is still reading files)");
}

}  // namespace
}  // namespace content_notes_test
}  // namespace vantle::app
