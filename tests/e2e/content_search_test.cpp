// Searching inside files against the real app and its content indexer: a small tree of text
// files, each query with the exact files it must find, and the index following live changes.
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "tests/app/content/readers/fixtures.hpp"
#include "tests/e2e/real_app.hpp"

namespace vantle::e2e {
namespace content_search_test {
namespace {

namespace fs = std::filesystem;

// Writes a small tree into the sandbox's home, starts the app, waits for its content index to
// settle and compares the files a search prints with the expected set. What is written before
// startAndIndex() is there for the first reading; what changes later is noticed after a delay, so
// those tests poll. The tree from SetUp() is under every test here, so a new file in it can alter
// expected sets and the counts in the restart test. found() drops the order of the results, so the
// relevance test reads the raw output.
class ContentSearchTest : public AppTest {
 protected:
  // Replaces the file if it exists. The stream is a temporary that closes at the end of its
  // statement, so the text is on disk when this returns.
  void write(const std::string& relative, const std::string& text) {
    fs::path path = fs::path(sandbox.home) / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }

  // The texts are chosen in pairs: "unpaid" against a search for "paid", and the same words in
  // order in licence.md but out of order in scrambled.md. Three files hold "invoice" where the
  // index must not find it: two in hidden folders and a binary one.
  void SetUp() override {
    write("docs/invoice-114.txt", "Invoice 114 for ACME. Payment received, thank you.");
    write("docs/reminder.txt", "Second reminder: this invoice is still unpaid.");
    write("docs/licence.md", "Copyright 2024. All rights reserved.");
    write("docs/scrambled.md", "Reserved are all the rights, in a way.");
    write("notes/cats.txt", "Our cats sleep all day.");
    write("notes/Info.plist", "<key>LSUIElement</key><true/>");
    write("notes/.hidden/secret.txt", "invoice hidden away");
    write(".config/tool.conf", "invoice in a hidden folder");
    // The length is given because the text holds a zero byte: 7 letters and 3 control bytes make
    // 10. Without it the string would end after "invoice" and the file would be plain text.
    write("notes/binary.dat", std::string("invoice\0\1\2", 10));
  }

  // Starts the app and waits until its content index has read every file offered.
  void startAndIndex() {
    startRealApp();
    // A failed ASSERT leaves only this function; the test that called it goes on.
    ASSERT_TRUE(waitForContent()) << run({"status"}).out;
  }

  bool waitForContent() {
    return waitUntil([&] {
      std::string status = run({"status"}).out;
      // The leading space keeps "10 waiting" from passing as "0 waiting". An empty queue is not
      // enough while the status still says "taking in".
      return status.find(" 0 waiting") != std::string::npos &&
             status.find("taking in") == std::string::npos;
    });
  }

  // The files found, relative to home.
  std::set<std::string> found(const std::string& query, std::vector<std::string> args = {}) {
    // The command goes in front of the caller's options and the query last: "search --count 100
    // --mode exact [voice]". The 100 is far above the size of the tree, so the limit cuts nothing
    // off.
    args.insert(args.begin(), {"search", "--count", "100"});
    args.push_back(query);
    auto result = run(args);
    // A search that finds nothing must end with 0 too, since several cases expect an empty set.
    EXPECT_EQ(result.status, 0) << query << ": " << result.err;
    std::set<std::string> paths;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
      // Cuts off the home folder and the slash after it. The min() keeps a shorter line from
      // making substr throw; it becomes an empty entry, which then shows up in the comparison.
      paths.insert(line.substr(std::min(line.size(), sandbox.home.size() + 1)));
    }
    return paths;
  }
};

TEST_F(ContentSearchTest, EveryRuleOfTheTextFindsExactlyItsFiles) {
  startAndIndex();
  struct Case {
    std::string query;
    std::set<std::string> files;
  };
  // A term has to match from the start of a word: "cat" finds "cats", but "paid" does not find
  // "unpaid". Even so, "uielement" is found within "LSUIElement". Quotes ask for the words in that
  // order, which leaves out scrambled.md.
  for (const Case& c : std::vector<Case>{
           {"[invoice]", {"docs/invoice-114.txt", "docs/reminder.txt"}},
           {"[INVOICE payment]", {"docs/invoice-114.txt"}},
           {"[invoice|cats]", {"docs/invoice-114.txt", "docs/reminder.txt", "notes/cats.txt"}},
           {"[cat]", {"notes/cats.txt"}},
           {"[paid]", {}},
           {"[uielement]", {"notes/Info.plist"}},
           {"[\"all rights reserved\"]", {"docs/licence.md"}},
           {"[all rights reserved]", {"docs/licence.md", "docs/scrambled.md"}},
           {"content:\"rights reserved\"", {"docs/licence.md"}},
           {"[!invoice] .txt", {"notes/cats.txt"}},
           {"[invoice] !content:unpaid", {"docs/invoice-114.txt"}},
           // The name and the rest of the query narrow what the index found.
           {"reminder [invoice]", {"docs/reminder.txt"}},
           {".md [rights]", {"docs/licence.md", "docs/scrambled.md"}},
           // A folder narrows the search, so what hides in it is read as well.
           {"in:notes [invoice|cats]", {"notes/cats.txt", "notes/.hidden/secret.txt"}},
           {"[invoice] .pdf", {}},
       }) {
    EXPECT_EQ(found(c.query), c.files) << c.query;
  }
}

TEST_F(ContentSearchTest, WhatTheRestOfTheQueryFindsIsReadTooEvenWhereTheIndexDoesNotLook) {
  startAndIndex();
  struct Case {
    std::vector<std::string> options;
    std::string query;
    std::set<std::string> files;
  };
  // The last two rows differ in the mode alone: exact mode finds "paid" inside "unpaid", the usual
  // mode does not.
  for (const Case& c : std::vector<Case>{
           // Hidden folders are not in the index, but a name or an extension reaches them.
           {{}, "secret [invoice]", {"notes/.hidden/secret.txt"}},
           {{}, ".conf [invoice]", {".config/tool.conf"}},
           {{}, ".txt [invoice]", {"docs/invoice-114.txt", "docs/reminder.txt",
                                   "notes/.hidden/secret.txt"}},
           // Exact mode matches a term anywhere in the text.
           {{"--mode", "exact"}, ".txt [voice]",
            {"docs/invoice-114.txt", "docs/reminder.txt", "notes/.hidden/secret.txt"}},
           {{"--mode", "exact"}, ".txt [paid]", {"docs/reminder.txt"}},
           {{}, ".txt [paid]", {}},
       }) {
    EXPECT_EQ(found(c.query, c.options), c.files) << c.query;
  }
  // Nothing but the term is given, so there is no set of files to read through. This calls run()
  // itself because found() expects success.
  auto alone = run({"search", "--mode", "exact", "[voice]"});
  EXPECT_EQ(alone.status, 1);
  EXPECT_EQ(alone.err,
            "error: Exact mode finds [terms] anywhere in the text by reading the files the rest of "
            "the query finds: add a name, an extension, a folder or a filter\n");
}

TEST_F(ContentSearchTest, DocumentsAreReadWithTheirTitlesAuthorsAndKeywords) {
  namespace fixtures = app::content::fixtures;
  // The strings in parentheses are in PDF's own notation, and stand for title, author and
  // keywords.
  write("library/report.pdf",
        fixtures::pdf({"Quarterly revenue grew", "Second page"},
                      {"(Annual Report)", "(Jane Roe)", "(finance, q3)"}));
  write("library/memo.docx",
        fixtures::wordDocument("<w:p><w:r><w:t>Budget meeting</w:t></w:r></w:p>",
                               "<dc:title>Memo</dc:title><dc:creator>Ada Lovelace</dc:creator>"));
  write("library/book.epub",
        fixtures::epub("<dc:title>Life</dc:title><dc:creator>Mark Twain</dc:creator>",
                       {"<p>A river steamboat</p>"}));
  write("library/page.html",
        "<html><head><title>Garden</title><meta name=\"author\" content=\"Liz Green\"></head>"
        "<body><p>Tulips in spring</p><script>var scriptword = 1;</script></body></html>");
  // A document cut in half, and one that needs a password: each fails, and nothing else does.
  std::string whole = fixtures::pdf({"Broken words"}, {});
  // Half of the bytes lose the end of the file, where a PDF keeps the table that locates its
  // objects.
  write("library/truncated.pdf", whole.substr(0, whole.size() / 2));
  write("library/locked.pdf", fixtures::encryptedPdf());
  startAndIndex();
  struct Case {
    std::string query;
    std::set<std::string> files;
  };
  // The terms of one query may come from different parts of a document: "annual" is in the title
  // of report.pdf and "finance" in its keywords. A name after @ looks for the author. Script code
  // in a page is not text, so "scriptword" finds nothing.
  for (const Case& c : std::vector<Case>{
           {"[revenue]", {"library/report.pdf"}},
           {"[annual finance]", {"library/report.pdf"}},
           {"@jane", {"library/report.pdf"}},
           {"[budget]", {"library/memo.docx"}},
           {"@lovelace", {"library/memo.docx"}},
           {"[steamboat]", {"library/book.epub"}},
           {"@twain .epub", {"library/book.epub"}},
           {"[tulips garden]", {"library/page.html"}},
           {"@green", {"library/page.html"}},
           {"[scriptword]", {}},
           {"[broken]", {}},
       }) {
    EXPECT_EQ(found(c.query), c.files) << c.query;
  }
  std::string status = run({"status"}).out;
  // These are the truncated and the locked PDF; binary.dat counts as skipped, not as failed.
  EXPECT_NE(status.find(" 2 failed"), std::string::npos) << status;
  EXPECT_NE(run({"explain", home("library/locked.pdf")})
                .out.find("  text inside: no: it could not be read (encrypted); it is tried again "
                          "when it changes\n"),
            std::string::npos);
}

TEST_F(ContentSearchTest, AFileWhoseNameIsNotUtf8IsIndexedToo) {
  // The escape ends at the dot, which is not a hex digit, so the name holds the single byte E9.
  write("docs/caf\xE9.txt", "espresso and croissants");
  startAndIndex();
  // The answer is JSON, which shows the byte that is not UTF-8 as U+FFFD.
  EXPECT_EQ(found("[espresso]"), std::set<std::string>{"docs/caf\uFFFD.txt"});
  // The file is removed by its real bytes, so the index has to drop an entry whose shown name
  // differs from the one on disk.
  std::filesystem::remove(home("docs/caf\xE9.txt"));
  EXPECT_TRUE(waitUntil([&] { return found("[espresso]").empty(); }));
}

TEST_F(ContentSearchTest, TheMostRelevantFileComesFirst) {
  write("docs/many.txt", "refund refund refund refund refund, and a refund again");
  write("docs/once.txt", "a long letter that mentions a refund once among many other words of "
                         "little interest to anyone who reads it");
  startAndIndex();
  auto result = run({"search", "[refund]"});
  EXPECT_EQ(result.out, home("docs/many.txt") + "\n" + home("docs/once.txt") + "\n");
}

TEST_F(ContentSearchTest, TheIndexFollowsChangesAdditionsAndRemovals) {
  startAndIndex();
  write("docs/reminder.txt", "The refund was sent.");
  EXPECT_TRUE(waitUntil([&] { return found("[refund]") == std::set<std::string>{"docs/reminder.txt"}; }))
      << run({"search", "[refund]"}).out;
  // By now the new text has been found, so the old text must be gone as well: a changed file
  // replaces its entry instead of adding to it.
  EXPECT_EQ(found("[unpaid]"), std::set<std::string>{});
  write("new/deep/folder/plan.txt", "a fresh plan");
  EXPECT_TRUE(waitUntil([&] { return found("[fresh]").size() == 1; }));
  // Only the topmost folder gets a new name; plan.txt, three levels below, is not touched, yet
  // must be found under its new path.
  fs::rename(home("new"), home("moved"));
  EXPECT_TRUE(waitUntil(
      [&] { return found("[fresh]") == std::set<std::string>{"moved/deep/folder/plan.txt"}; }))
      << run({"search", "[fresh]"}).out;
  fs::remove_all(home("moved"));
  fs::remove(home("docs/licence.md"));
  EXPECT_TRUE(waitUntil([&] {
    return found("[fresh]").empty() && found("[rights]") == std::set<std::string>{"docs/scrambled.md"};
  }));
}

TEST_F(ContentSearchTest, ARestartTakesInWhatChangedWhileTheAppWasAway) {
  startAndIndex();
  std::string before = run({"status"}).out;
  // Of the nine files from SetUp(), the two in hidden folders are not counted and binary.dat is
  // the one skipped, which leaves six.
  EXPECT_TRUE(std::regex_search(before, std::regex("Content index: 6 files indexed, 0 waiting, 1 "
                                                   "skipped, 0 failed, [0-9]+ kB on disk\n")))
      << before;
  // The app must have ended before the file is written, or it would see the change as a live one.
  EXPECT_EQ(realApp->stop(), 0);
  realApp.reset();
  write("docs/reminder.txt", "Paid in full at last.");
  startAndIndex();
  EXPECT_EQ(found("[full]"), std::set<std::string>{"docs/reminder.txt"});
  // The reminder held "invoice" before the restart, so its absence here shows that the old text
  // was dropped.
  EXPECT_EQ(found("[invoice]"), std::set<std::string>{"docs/invoice-114.txt"});
}

TEST_F(ContentSearchTest, ExplainSaysWhetherAFilesTextIsIndexed) {
  // The attribute is set before the app starts, so the first reading already meets it. The 5 is
  // the length of "false" without its closing zero.
  if (::setxattr(home("notes/cats.txt").c_str(), "user.xdg.robots.index", "false", 5, 0) != 0) {
    GTEST_SKIP() << "this file system keeps no user attributes";
  }
  startAndIndex();
  EXPECT_EQ(found("[cats]"), std::set<std::string>{});
  struct Case {
    std::string path;
    std::string line;
  };
  for (const Case& c : std::vector<Case>{
           {"docs/reminder.txt", "  text inside: yes\n"},
           {"notes/binary.dat", "  text inside: no: skipped, a binary file\n"},
           {"notes/cats.txt",
            "  text inside: no: its user.xdg.robots.index attribute asks to be left out\n"},
           {"notes/.hidden/secret.txt",
            "  text inside: no: hidden files and what lies in hidden folders are left out\n"},
       }) {
    auto result = run({"explain", home(c.path)});
    EXPECT_NE(result.out.find(c.line), std::string::npos) << c.path << "\n" << result.out;
  }
}

TEST_F(ContentSearchTest, ARebuildReadsEveryFileAgain) {
  startAndIndex();
  auto result = run({"reindex", "--rebuild", "--wait"}, {}, 60);
  EXPECT_EQ(result.status, 0) << result.err;
  // The content index is waited for separately, as the end of the command alone is not taken as
  // proof that every text has been read again.
  ASSERT_TRUE(waitForContent());
  // The parentheses around the set keep the macro from splitting its argument at the comma inside
  // the braces.
  EXPECT_EQ(found("[invoice]"), (std::set<std::string>{"docs/invoice-114.txt", "docs/reminder.txt"}));
}

}  // namespace
}  // namespace content_search_test
}  // namespace vantle::e2e
