// Content queries against a small set of documents, answered twice: by the Xapian index and by
// reading each document's text directly. Both must find exactly the files expected.
#include <gtest/gtest.h>

#include <set>

#include "app/content/content_database.hpp"
#include "app/content/content_query.hpp"
#include "app/content/text_match.hpp"
#include "tests/support/sandbox.hpp"

namespace vantle::app::content {
namespace content_search_test {
namespace {

// Runs the same queries along two paths and expects the same files from both. SetUp stores the
// fixtures in a Xapian database, which fromIndex() searches, while fromText() runs a TextMatcher
// over the same texts in memory. Both begin with clausesOf() and end with names(), so a difference
// lies in the matching and not in the parsing. The later tests cover exact mode, which only the
// direct read has here, and the stored records: skipped files, removal of folders and very long
// paths.
struct Fixture {
  std::string path;
  DocumentText text;
};

// Built once and shared by both paths. A new file needs a name of its own, because names() drops
// the folder, and may add to the results expected below.
const std::vector<Fixture>& fixtures() {
  static const std::vector<Fixture> files = {
      {"/docs/invoice.txt", {"Invoice 2025-114 for ACME. Payment received, thank you.", "", {}, {}}},
      {"/docs/unpaid.txt", {"Second reminder: this invoice is still unpaid.", "", {}, {}}},
      {"/docs/plist.xml", {"<key>LSUIElement</key><true/>", "", {}, {}}},
      {"/docs/cats.md", {"Our cats sleep all day; the category of pets.", "", {}, {}}},
      {"/docs/licence.txt", {"Copyright 2024. All rights reserved.", "", {}, {}}},
      {"/docs/scrambled.txt", {"Reserved are all the rights, in a way.", "", {}, {}}},
      {"/docs/report.pdf", {"Quarterly figures.", "Annual Report", {"Jane Roe"}, {"finance", "q3"}}},
      {"/docs/receipt.txt", {"Receipt for the dog food.", "", {}, {}}},
  };
  return files;
}

ReadOutcome readOutcome(const DocumentText& text) {
  ReadOutcome outcome;
  outcome.status = ReadStatus::read;
  outcome.document = text;
  return outcome;
}

// A query that does not parse fails the test by name and gives no clauses, so std::get is never
// reached with the wrong alternative.
std::vector<ContentClause> clausesOf(const std::string& query) {
  auto parsed = parseSearchQuery(query, true, 0);
  EXPECT_TRUE(std::holds_alternative<ParsedQuery>(parsed)) << query;
  if (!std::holds_alternative<ParsedQuery>(parsed)) return {};
  return std::get<ParsedQuery>(parsed).content;
}

std::set<std::string> names(const std::set<std::string>& paths) {
  std::set<std::string> shown;
  for (const std::string& path : paths) shown.insert(path.substr(path.rfind('/') + 1));
  return shown;
}

class ContentSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = sandbox_.cacheHome + "/content";
    Xapian::WritableDatabase database(folder_, Xapian::DB_CREATE_OR_OPEN);
    for (const Fixture& file : fixtures()) {
      // The path's term is the key: replace_document overwrites the document that holds it, or
      // adds one if there is none.
      database.replace_document(pathTerm(file.path),
                                contentDocument(file.path, 1, 10, readOutcome(file.text)));
    }
    // This file is known to the index but has no text, and it is not among the fixtures, so the
    // direct read never meets it.
    ReadOutcome skipped;
    skipped.status = ReadStatus::skipped;
    skipped.reason = "a binary file";
    database.replace_document(pathTerm("/docs/program"),
                              contentDocument("/docs/program", 1, 10, skipped));
    // An explicit commit throws if it fails, while the one Xapian makes when the database is
    // destroyed would hide the error.
    database.commit();
  }

  std::set<std::string> fromIndex(const std::string& query) {
    Xapian::Database database(folder_);
    Xapian::Enquire enquire(database);
    enquire.set_query(contentQuery(clausesOf(query)));
    std::set<std::string> paths;
    Xapian::MSet found = enquire.get_mset(0, 100);
    for (auto hit = found.begin(); hit != found.end(); ++hit) {
      paths.insert(documentPath(hit.get_document()));
    }
    return names(paths);
  }

  // With exact false the matcher follows the index's rules for words; with exact true a term may
  // stand anywhere, even inside a word.
  std::set<std::string> fromText(const std::string& query, bool exact) {
    TextMatcher matcher(clausesOf(query), exact);
    std::set<std::string> paths;
    for (const Fixture& file : fixtures()) {
      if (matcher.matches(file.text)) paths.insert(file.path);
    }
    return names(paths);
  }

  vantle::testing::Sandbox sandbox_;
  std::string folder_;
};

TEST_F(ContentSearchTest, TheIndexAndADirectReadFindTheSameFiles) {
  struct Case {
    std::string query;
    std::set<std::string> found;
  };
  // A space asks for all terms in any order, | for either, ! for absence, and quotes for the words
  // in sequence, which is why scrambled.txt drops out of the quoted phrase. Length matters inside
  // words: "cate" does not find category but "categ" does, so "cat" must have matched cats.
  // "[receipt] !content:dog" finds nothing because the one receipt also mentions the dog.
  for (const Case& c : std::vector<Case>{
           {"[invoice]", {"invoice.txt", "unpaid.txt"}},
           {"[INVOICE]", {"invoice.txt", "unpaid.txt"}},
           {"[invoice payment]", {"invoice.txt"}},
           {"[payment invoice]", {"invoice.txt"}},
           {"[invoice|receipt]", {"invoice.txt", "unpaid.txt", "receipt.txt"}},
           {"[invoice !unpaid]", {"invoice.txt"}},
           {"[paid]", {}},  // unpaid holds it only inside a word: short terms match whole words
           {"[uielement]", {"plist.xml"}},
           {"[element]", {"plist.xml"}},
           {"[cat]", {"cats.md"}},
           {"[cate]", {}},
           {"[categ]", {"cats.md"}},
           {"[\"all rights reserved\"]", {"licence.txt"}},
           {"[all rights reserved]", {"licence.txt", "scrambled.txt"}},
           {"content:\"rights reserved\"", {"licence.txt"}},
           {"content:receipt", {"receipt.txt"}},
           {"[receipt] !content:dog", {}},
           {"[annual]", {"report.pdf"}},     // the title
           {"[finance]", {"report.pdf"}},    // a keyword
           {"[q3]", {"report.pdf"}},
           {"[2025]", {"invoice.txt"}},
           {"[nothing-like-this]", {}},
       }) {
    EXPECT_EQ(fromIndex(c.query), c.found) << c.query;
    EXPECT_EQ(fromText(c.query, false), c.found) << c.query;
  }
}

// Two of the eight fixtures hold the word, which leaves these six.
TEST_F(ContentSearchTest, OnlyNegatedTermsTakeFilesWhoseTextWasRead) {
  // The skipped program has no text to lack the word in.
  EXPECT_EQ(fromIndex("[!invoice]"),
            (std::set<std::string>{"plist.xml", "cats.md", "licence.txt", "scrambled.txt",
                                   "report.pdf", "receipt.txt"}));
}

// In the table above "[paid]" finds nothing; here it is found inside unpaid, as "voice" is inside
// invoice. A quoted phrase still needs its words in order.
TEST_F(ContentSearchTest, ExactModeFindsATermAnywhere) {
  EXPECT_EQ(fromText("[paid]", true), (std::set<std::string>{"unpaid.txt"}));
  EXPECT_EQ(fromText("[voice]", true), (std::set<std::string>{"invoice.txt", "unpaid.txt"}));
  EXPECT_EQ(fromText("[\"rights reserved\"]", true), (std::set<std::string>{"licence.txt"}));
}

TEST_F(ContentSearchTest, RemembersWhatWasSkippedAndRemovesFolders) {
  Xapian::WritableDatabase database(folder_, Xapian::DB_OPEN);
  auto stored = findStoredFile(database, "/docs/program");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->status, ReadStatus::skipped);
  EXPECT_EQ(stored->reason, "a binary file");
  // The time and size are those SetUp stored with the skipped file, so a later sync can tell that
  // it has not changed.
  EXPECT_EQ(stored->modified, 1);
  EXPECT_EQ(stored->size, 10u);
  ContentCounts counts = contentCounts(database);
  // Skipped files are counted apart from those read.
  EXPECT_EQ(counts.read, fixtures().size());
  EXPECT_EQ(counts.skipped, 1u);

  database.replace_document(pathTerm("/docs/sub/deep/a.txt"),
                            contentDocument("/docs/sub/deep/a.txt", 1, 1,
                                            readOutcome({"invoice", "", {}, {}})));
  // /docsother begins with the same letters as /docs but is not inside it, so a removal that
  // compared bare prefixes would wrongly drop this file.
  database.replace_document(pathTerm("/docsother/b.txt"),
                            contentDocument("/docsother/b.txt", 1, 1,
                                            readOutcome({"invoice", "", {}, {}})));
  removeContent(database, "/docs");
  database.commit();
  EXPECT_FALSE(findStoredFile(database, "/docs/invoice.txt"));
  EXPECT_FALSE(findStoredFile(database, "/docs/sub/deep/a.txt"));
  EXPECT_TRUE(findStoredFile(database, "/docsother/b.txt"));
}

TEST_F(ContentSearchTest, APathTooLongForATermIsHeldByItsHash) {
  // This makes 310 bytes, more than the 245 a Xapian term can hold.
  std::string path = "/" + std::string(300, 'x') + "/file.txt";
  Xapian::WritableDatabase database(folder_, Xapian::DB_OPEN);
  database.replace_document(pathTerm(path),
                            contentDocument(path, 5, 6, readOutcome({"hello", "", {}, {}})));
  database.commit();
  auto stored = findStoredFile(database, path);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->modified, 5);
  // The two paths share their first 302 characters, so a key merely cut to the term limit would be
  // the same for both and find the wrong file.
  EXPECT_FALSE(findStoredFile(database, "/" + std::string(300, 'x') + "/other.txt"));
}

}  // namespace
}  // namespace content_search_test
}  // namespace vantle::app::content
