// The query language against the real app: every operator on a small tree with set times, sizes
// and tags, each query with the exact paths it must find.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <set>
#include <sstream>

#include "tests/e2e/real_app.hpp"

namespace vantle::e2e {
namespace query_language_test {
namespace {

namespace fs = std::filesystem;

// A query and its exact result set. The options go to the search command ahead of the query and
// may be left out of a case.
struct QueryCase {
  std::string query;
  std::vector<std::string> found;  // relative to home, folders with a trailing "/"
  std::vector<std::string> options = {};
};

class QueryLanguageTest : public AppTest {
 protected:
  // The local midnight `days` days before today, and a moment an hour after it.
  static std::time_t daysAgo(int days) {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    // The day may drop to zero or below; mktime carries it into earlier months. On 5 March of a
    // common year, 40 days back gives day -35, which becomes 24 January.
    t.tm_mday -= days;
    t.tm_hour = 1;
    t.tm_min = 0;
    t.tm_sec = 0;
    // Lets mktime work out whether summer time applied on that date, which may differ from today.
    t.tm_isdst = -1;
    return std::mktime(&t);
  }

  void touch(const std::string& relative, std::time_t when) {
    // The first entry is the access time, the second the modification time that dm: queries read.
    timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, home(relative).c_str(), times, AT_SYMLINK_NOFOLLOW), 0)
        << relative;
  }

  void sized(const std::string& relative, off_t bytes) {
    make(relative);
    // make() leaves one byte; truncate then cuts it to nothing or extends it with zeros, so large
    // sizes need no large writes.
    ASSERT_EQ(truncate(home(relative).c_str(), bytes), 0) << relative;
  }

  // False where the file system keeps no user attributes.
  bool label(const std::string& relative, const char* name, const std::string& value) {
    // The value is stored without a closing null byte. Flags of 0 create the attribute or replace
    // an existing one.
    return setxattr(home(relative).c_str(), name, value.data(), value.size(), 0) == 0;
  }

  // Paths found, relative to home, in the order given.
  std::vector<std::string> found(const std::string& query, std::vector<std::string> args = {}) {
    // The command becomes "search --count 100", then the options, then the query as one argument,
    // spaces included. The count lies well above the size of these trees, so no result is cut off.
    args.insert(args.begin(), {"search", "--count", "100"});
    args.push_back(query);
    auto result = run(args);
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<std::string> paths;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
      std::string prefix = sandbox.home + "/";
      // A path outside home is kept whole, so that it shows up as a mismatch instead of being
      // hidden.
      paths.push_back(line.starts_with(prefix) ? line.substr(prefix.size()) : line);
    }
    return paths;
  }

  // Order is ignored, since both sides become sets. A set would also swallow a repeated path,
  // hence the separate comparison of sizes.
  void expectCases(const std::vector<QueryCase>& cases) {
    for (const QueryCase& c : cases) {
      std::vector<std::string> paths = found(c.query, c.options);
      std::set<std::string> got(paths.begin(), paths.end());
      std::set<std::string> wanted(c.found.begin(), c.found.end());
      EXPECT_EQ(got, wanted) << "query: " << c.query;
      EXPECT_EQ(got.size(), paths.size()) << "a path listed twice";
    }
  }
};

TEST_F(QueryLanguageTest, NameOperatorsFindExactlyWhatTheySay) {
  // The names are chosen as near misses of one another, such as "manual.pdf" and "manual.pdf.gz",
  // or "end.h" and "backend.hpp". A new name here can turn up in the results of existing cases,
  // which are exact.
  for (const char* path :
       {"docs/manual.pdf", "docs/manual.pdf.gz", "docs/Report-2025.PDF", "docs/notes.txt",
        "docs/end.h", "docs/backend.hpp", "docs/libfoo.so", "docs/foo-bar.txt", "docs/bar.txt",
        "photos/beach.jpg", "photos/photos-2024.txt", "photos/summer-photos/", "work/plan #work.txt", "work/icon@2x.png",
        "work/[draft] plan.txt", "lib/"}) {
    make(path);
  }
  startRealApp();
  // Some pairs explain each other. "bcknd" finds backend.hpp with letters left out, and a leading
  // quote turns that off. Two in: folders add up rather than narrow. depth: counts from the in:
  // folder, so lib/ is at depth 1 from home but deeper from "/". Extensions ignore case, so ".pdf"
  // also finds Report-2025.PDF.
  expectCases({
      {".pdf", {"docs/manual.pdf", "docs/Report-2025.PDF"}},
      {"ext:pdf;jpg", {"docs/manual.pdf", "docs/Report-2025.PDF", "photos/beach.jpg"}},
      {"ext:PDF manual", {"docs/manual.pdf"}},
      {"!.pdf manual", {"docs/manual.pdf.gz"}},
      {"^lib", {"docs/libfoo.so", "lib/"}},
      {"end.h$", {"docs/end.h"}},
      {"^end.h$", {"docs/end.h"}},
      {"'bcknd", {}},
      {"bcknd", {"docs/backend.hpp"}},
      {"!foo bar", {"docs/bar.txt"}},
      {"file: photos", {"photos/photos-2024.txt"}},
      {"!/ photos", {"photos/photos-2024.txt"}},
      {"folder:photos", {"photos/", "photos/summer-photos/"}},
      {"folder: in:photos", {"photos/summer-photos/"}},
      {"file:.txt in:photos", {"photos/photos-2024.txt"}},
      {"in:docs bar", {"docs/foo-bar.txt", "docs/bar.txt"}},
      {"in:~/docs .txt", {"docs/notes.txt", "docs/foo-bar.txt", "docs/bar.txt"}},
      {"in:" + sandbox.home + "/photos",
       {"photos/beach.jpg", "photos/photos-2024.txt", "photos/summer-photos/"}},
      {"in:docs in:photos beach", {"photos/beach.jpg"}},
      // A folder that holds the whole indexed folder: all of it, to the depth asked.
      {"in:~ beach", {"photos/beach.jpg"}},
      {"in:/ beach", {"photos/beach.jpg"}},
      {"in:~ depth:1 ^lib", {"lib/"}},
      {"in:/ depth:1 ^lib", {}},
      // # and @ count only at the start of a word; \ makes them plain.
      {"icon@2x", {"work/icon@2x.png"}},
      {"\\#work", {"work/plan #work.txt"}},
      {"\\[draft]", {"work/[draft] plan.txt"}},
      {"docs/man", {"docs/manual.pdf", "docs/manual.pdf.gz"}},
      {"ext:pdf rprt", {}, {"--mode", "exact"}},
      {"manual", {"docs/manual.pdf.gz"}, {"--suffix", ".gz"}},
      {"in:docs ^lib", {"docs/libfoo.so"}, {"--folders", home("docs")}},
      // An in: folder outside the search's folders adds to them.
      {"in:docs bar", {"docs/foo-bar.txt", "docs/bar.txt"}, {"--folders", home("photos")}},
  });
  // Kept in the score order: the whole name before a name that only starts with the word.
  EXPECT_EQ(found("in:docs bar"),
            (std::vector<std::string>{"docs/bar.txt", "docs/foo-bar.txt"}));
}

TEST_F(QueryLanguageTest, RelativeInFoldersStartFromTheSearchsOneFolder) {
  for (const char* path : {"projects/site/docs/index.md", "docs/index.md"}) make(path);
  startRealApp();
  // The last case has no folder to start from, so in:docs means the docs in home alone and the
  // deeper one is not found.
  expectCases({
      // The one folder the search is kept to holds docs: it is read from there.
      {"in:docs index", {"projects/site/docs/index.md"}, {"--folders", home("projects/site")}},
      // It holds no such folder: from Home, which lies outside it, so the search adds it.
      {"in:docs index", {"docs/index.md", "projects/site/docs/index.md"},
       {"--folders", home("projects")}},
      {"in:docs index", {"docs/index.md"}},
  });
}

TEST_F(QueryLanguageTest, SavedFiltersDoTheirWholeJob) {
  for (const char* path :
       {"pics/pic-a.png", "pics/pic-b.jpg", "pics/pic-c.gif", "pics/pic-draft-d.png",
        "pics/deep/pic-e.png", "pics/deep/er/pic-f.png", "pics/pic-folder.png/"}) {
    make(path);
  }
  startRealApp();
  // Both filters are saved while the app runs and are then used by name in the searches below. A
  // failed write ends the test, since those searches would have nothing to refer to.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"filter", "write", "Images", "--kind", "quick", "--extensions", ".png .jpg",
            "--exclude", "draft", "--match", "files"},
           {"filter", "write", "Shallow", "--kind", "folder", "--folders", home("pics"),
            "--max-depth", "2"},
       }) {
    auto result = run(args);
    ASSERT_EQ(result.status, 0) << result.err;
  }
  // Images drops the .gif, the draft and the folder named like a picture. Shallow counts depth
  // from pics: deep/pic-e.png is at 2 and stays, deep/er/pic-f.png is at 3 and goes. With Shallow
  // alone the draft and the folder return, and depth:1 in the query tightens the filter's 2.
  expectCases({
      {"pic",
       {"pics/pic-a.png", "pics/pic-b.jpg", "pics/deep/pic-e.png", "pics/deep/er/pic-f.png"},
       {"--quick-filter", "Images"}},
      {"pic", {"pics/pic-a.png", "pics/pic-b.jpg", "pics/deep/pic-e.png"},
       {"--quick-filter", "Images", "--folder-filter", "Shallow"}},
      {"pic .png",
       {"pics/pic-a.png", "pics/pic-draft-d.png", "pics/deep/pic-e.png", "pics/pic-folder.png/"},
       {"--folder-filter", "Shallow"}},
      {"depth:1 pic .png", {"pics/pic-a.png", "pics/pic-draft-d.png", "pics/pic-folder.png/"},
       {"--folder-filter", "Shallow"}},
  });
}

TEST_F(QueryLanguageTest, DatesSizesAndTagsComeFromTheIndex) {
  for (const char* path : {"docs/today-report.txt", "docs/old-report.txt", "docs/week-report.txt",
                           "docs/lastyear.txt", ".notes/today-hidden.txt"}) {
    make(path);
  }
  // Exactly three million bytes has to satisfy ">=3mb", which pins a megabyte at 1,000,000 bytes;
  // with 1,048,576 it would fall short.
  sized("docs/big.iso", 3'000'000);
  sized("docs/medium.bin", 1'500'000);
  sized("docs/empty.txt", 0);
  make("tagged/a.txt");
  make("tagged/b.txt");
  make("tagged/c.pdf");
  std::time_t today = daysAgo(0);
  for (const char* path : {"docs/big.iso", "docs/medium.bin", "docs/empty.txt", "tagged/a.txt",
                           "tagged/b.txt", "tagged/c.pdf", "docs/today-report.txt",
                           ".notes/today-hidden.txt"}) {
    touch(path, today);
  }
  touch("docs/week-report.txt", daysAgo(3));
  touch("docs/old-report.txt", daysAgo(40));
  std::tm t{};
  std::time_t now = std::time(nullptr);
  localtime_r(&now, &t);
  // tm_year counts from 1900, so 125 stands for 2025 and gives 2024 here.
  int lastYear = t.tm_year + 1900 - 1;
  std::tm june{};
  june.tm_year = lastYear - 1900;
  // Months count from 0, so 5 is June. Noon in the middle of the year keeps the file far from
  // either end of it in any time zone.
  june.tm_mon = 5;
  june.tm_mday = 15;
  june.tm_hour = 12;
  june.tm_isdst = -1;
  touch("docs/lastyear.txt", std::mktime(&june));
  // The folder's own time matters as well: the search for dm:today alone must list docs/.
  touch("docs", today);
  // Set before the app starts, so that its first walk meets them. Writing attributes leaves the
  // modification times above alone. A false result skips only the tag queries at the end.
  bool labels = label("tagged/a.txt", "user.xdg.tags", "Work,Client work") &&
                label("tagged/b.txt", "user.xdg.tags", "home") &&
                label("tagged/c.pdf", "user.dublincore.creator", "Stripe, Inc.");
  startRealApp();
  std::string year = std::to_string(lastYear);
  // "<7d" means longer ago than seven days, so it finds the report of 40 days ago and not the one
  // of 3; plain "7d" means within them. A range includes the year it starts with but not the one
  // it ends with, which is why "dm:.." plus last year finds nothing. "size:1mb" takes 1.5 million
  // bytes but not 3 million.
  expectCases({
      {"dm:today report", {"docs/today-report.txt"}},
      {"dm:<7d report", {"docs/old-report.txt"}},
      {"dm:<7d in:docs .txt", {"docs/old-report.txt", "docs/lastyear.txt"}},
      {"dm:7d report", {"docs/today-report.txt", "docs/week-report.txt"}},
      {"modified:" + year + " in:docs", {"docs/lastyear.txt"}},
      {"dm:.." + year + " in:docs", {}},
      {"dm:" + year + ".. in:docs .txt",
       {"docs/today-report.txt", "docs/old-report.txt", "docs/week-report.txt",
        "docs/lastyear.txt", "docs/empty.txt"}},
      // Dates alone leave out hidden folders, unless every file is asked for.
      {"dm:today .txt", {"docs/today-report.txt", "docs/empty.txt", "tagged/a.txt",
                               "tagged/b.txt", ".notes/today-hidden.txt"}},
      {"size:>1mb", {"docs/big.iso", "docs/medium.bin"}},
      {"size:1mb", {"docs/medium.bin"}},
      {"Size:>=3mb", {"docs/big.iso"}},
      {"size:1mb..2mb", {"docs/medium.bin"}},
      {"size:0 in:docs", {"docs/empty.txt"}},
      {"size:>1mb dm:today big", {"docs/big.iso"}},
  });
  // Nothing but times: folders are found too, but nothing inside a hidden folder.
  std::vector<std::string> alone = found("dm:today");
  // Counting to exactly 1 also catches a folder listed twice.
  EXPECT_TRUE(std::count(alone.begin(), alone.end(), "docs/") == 1);
  EXPECT_TRUE(std::count(alone.begin(), alone.end(), ".notes/today-hidden.txt") == 0);
  std::vector<std::string> all = found("dm:today", {"--read-all"});
  EXPECT_TRUE(std::count(all.begin(), all.end(), ".notes/today-hidden.txt") == 1);
  // Skipping leaves the test here, so queries that need no attributes belong above this line.
  if (!labels) GTEST_SKIP() << "the temporary file system keeps no user attributes";
  // The value "Work,Client work" is two tags, split at the comma; the one with a space needs
  // quotes. "|" accepts either tag, while two # terms ask for both, which no file here has. @
  // looks at the creator attribute.
  expectCases({
      {"#work", {"tagged/a.txt"}},
      {"#WORK", {"tagged/a.txt"}},
      {"#\"client work\"", {"tagged/a.txt"}},
      {"#work|home", {"tagged/a.txt", "tagged/b.txt"}},
      {"#home #work", {}},
      {".pdf @stripe", {"tagged/c.pdf"}},
      {"@nobody", {}},
  });
}

TEST_F(QueryLanguageTest, LiveChangesMoveFilesInAndOutOfDatesSizesAndTags) {
  make("docs/plan.txt");
  touch("docs/plan.txt", daysAgo(30));
  startRealApp();
  // The starting point: without it, the waits below could succeed on a file that had been in
  // today's results from the beginning.
  EXPECT_TRUE(found("dm:today plan").empty());
  // Written to: modified now, and bigger.
  {
    // Appending to the single byte already there gives 2,000,001 bytes, over the 1mb asked for
    // below.
    std::ofstream(home("docs/plan.txt"), std::ios::app) << std::string(2'000'000, 'x');
  }
  // Both searches must hold in the same round, since the new time and the new size come from one
  // write.
  EXPECT_TRUE(waitUntil([&] {
    return found("dm:today plan") == std::vector<std::string>{"docs/plan.txt"} &&
           found("size:>1mb plan") == std::vector<std::string>{"docs/plan.txt"};
  }));
  // Set back in time, as touch -d does: out of today again.
  touch("docs/plan.txt", daysAgo(400));
  EXPECT_TRUE(waitUntil([&] { return found("dm:today plan").empty(); }));
  // Needs no wait of its own: the search above has already shown that the index took in the new
  // time, 400 days back.
  EXPECT_EQ(found("dm:<1y plan"), std::vector<std::string>{"docs/plan.txt"});
  if (!label("docs/plan.txt", "user.xdg.tags", "Urgent")) {
    GTEST_SKIP() << "the temporary file system keeps no user attributes";
  }
  // The tag is written as "Urgent" and asked for in small letters, so this also covers case in
  // live updates.
  EXPECT_TRUE(
      waitUntil([&] { return found("#urgent") == std::vector<std::string>{"docs/plan.txt"}; }));
  // Takes away the attribute alone; the file stays, so only the tag search may lose it.
  ASSERT_EQ(removexattr(home("docs/plan.txt").c_str(), "user.xdg.tags"), 0);
  EXPECT_TRUE(waitUntil([&] { return found("#urgent").empty(); }));
}

TEST_F(QueryLanguageTest, TermsItCannotReadAreRefusedByName) {
  make("docs/a.txt");
  startRealApp();
  struct Refusal {
    std::string query;
    // Only the beginning of the message is fixed, so its later wording can change without touching
    // these cases.
    std::string start;
  };
  // Several of these terms are readable alone and fail for what they are combined with, such as
  // file: with folder:, or a size with a search for folders. "2025-02-30" has the right form but
  // is no day in the calendar.
  for (const Refusal& r : std::vector<Refusal>{
           {"dm:someday", "error: Cannot read \"dm:someday\": \"someday\" is not a time"},
           {"dc:2025-02-30", "error: Cannot read \"dc:2025-02-30\": \"2025-02-30\" is not"},
           {"size:huge", "error: Cannot read \"size:huge\": \"huge\" is not a size"},
           {"ext:", "error: Cannot read \"ext:\": ext: needs extensions"},
           {"in:", "error: in: needs a folder"},
           {"depth:two", "error: Cannot read \"depth:two\""},
           {"#", "error: \"#\" names no tag"},
           {"!dm:today", "error: Cannot leave out \"dm:today\""},
           {"file: folder:", "error: file: and folder: together"},
           {"folder: size:>1kb", "error: size: keeps to files and the search to folders"},
           {"in:/nowhere-indexed a", "error: Nothing in /nowhere-indexed is indexed"},
           {"[+++]", "error: [+++] holds no letter or digit to look for inside files"},
           {"[!paid]", "error: With only ! terms in brackets the rest of the query has to narrow"},
       }) {
    // Calls run() directly because found() expects status 0.
    auto result = run({"search", r.query});
    EXPECT_EQ(result.status, 1) << r.query;
    EXPECT_TRUE(result.err.starts_with(r.start)) << r.query << ": " << result.err;
  }
  // A "[" with no "]" after it is part of a name.
  EXPECT_EQ(run({"search", "notes[draft"}).status, 0);
}

}  // namespace
}  // namespace query_language_test
}  // namespace vantle::e2e
