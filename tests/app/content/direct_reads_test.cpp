// Reading the files a query found: what matches, what is left on slow drives, and the time cap.
#include "app/content/direct_reads.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

namespace vantle::app::content {
namespace direct_reads_test {
namespace {

// Drives readDirectly with made-up fastDrive and reader callbacks, so the paths are only names and
// no file is opened. Each word passed to clauses() becomes a clause of its own, and a text must
// satisfy all of them to match. Counters the reader changes are atomic, because it may run on
// several threads at once.
std::vector<ContentClause> clauses(std::vector<std::string> words) {
  std::vector<ContentClause> made;
  for (std::string& word : words) made.push_back({{std::move(word)}, false, false});
  return made;
}

TEST(DirectReadsTest, KeepsTheFilesWhoseTextMatchesInTheOrderGiven) {
  std::map<std::string, std::string> texts = {
      {"/a", "invoice paid"}, {"/b", "nothing"}, {"/c", "Invoice, PAID"}, {"/d", "paid invoices"}};
  DirectReadOptions options;
  options.fastDrive = [](const std::string&) { return true; };
  options.reader = [&](unsigned, const std::string& path) {
    ReadOutcome outcome;
    // "/d" has a text that would match, but its read failed, so it stays out of the matches while
    // still counting among the four read.
    outcome.status = path == "/d" ? ReadStatus::failed : ReadStatus::read;
    outcome.document.text = texts[path];
    return outcome;
  };
  TextMatcher matcher(clauses({"invoice", "paid"}), false);
  DirectReadOutcome got = readDirectly({"/c", "/b", "/a", "/d"}, matcher, options);
  // "/c" comes before "/a" because it was given first; neither sorting nor the order in which
  // reads finish may show here.
  EXPECT_EQ(got.matched, (std::vector<std::string>{"/c", "/a"}));
  EXPECT_EQ(got.read, 4u);
  EXPECT_EQ(got.onSlowDrives, 0u);
  EXPECT_FALSE(got.outOfTime);
}

TEST(DirectReadsTest, LeavesSlowDrivesUnreadUnlessAsked) {
  std::atomic<int> reads{0};
  DirectReadOptions options;
  options.fastDrive = [](const std::string& path) { return !path.starts_with("/usb/"); };
  options.reader = [&](unsigned, const std::string&) {
    ++reads;
    ReadOutcome outcome;
    outcome.status = ReadStatus::read;
    outcome.document.text = "word";
    return outcome;
  };
  TextMatcher matcher(clauses({"word"}), false);
  DirectReadOutcome got = readDirectly({"/usb/a", "/home/b", "/usb/c"}, matcher, options);
  EXPECT_EQ(got.matched, (std::vector<std::string>{"/home/b"}));
  EXPECT_EQ(got.onSlowDrives, 2u);
  // Checked before the second run, which adds to the same counter. One call means the two slow
  // paths never reached the reader.
  EXPECT_EQ(reads, 1);
  options.readSlowDrives = true;
  got = readDirectly({"/usb/a", "/home/b", "/usb/c"}, matcher, options);
  EXPECT_EQ(got.matched.size(), 3u);
}

TEST(DirectReadsTest, StopsWhenTheTimeIsUpAndSaysSo) {
  DirectReadOptions options;
  options.threads = 2;
  options.seconds = 0.2;
  options.fastDrive = [](const std::string&) { return true; };
  options.reader = [&](unsigned, const std::string&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ReadOutcome outcome;
    outcome.status = ReadStatus::read;
    outcome.document.text = "word";
    return outcome;
  };
  // At 50 ms a file, two threads need about 2.5 s for 100 files, far beyond the 0.2 s allowed.
  std::vector<std::string> paths(100, "/f");
  DirectReadOutcome got = readDirectly(paths, TextMatcher(clauses({"word"}), false), options);
  EXPECT_TRUE(got.outOfTime);
  EXPECT_LT(got.read, 100u);
  // Each text holds the word, so a file read before the time ran out must also be in the matches.
  EXPECT_EQ(got.matched.size(), got.read);
}

TEST(DirectReadsTest, EachThreadUsesItsOwnReader) {
  std::atomic<int> inUse[3] = {0, 0, 0};
  std::atomic<bool> shared{false};
  DirectReadOptions options;
  options.threads = 3;
  options.fastDrive = [](const std::string&) { return true; };
  options.reader = [&](unsigned thread, const std::string&) {
    // fetch_add returns the count before it, so anything but 0 means another call with the same
    // thread number is still running. The short sleep gives such calls time to overlap. The array
    // needs one slot for each of options.threads.
    if (inUse[thread].fetch_add(1) != 0) shared = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    inUse[thread].fetch_sub(1);
    return ReadOutcome{};
  };
  readDirectly(std::vector<std::string>(60, "/f"), TextMatcher(clauses({"x"}), false), options);
  EXPECT_FALSE(shared);
}

}  // namespace
}  // namespace direct_reads_test
}  // namespace vantle::app::content
