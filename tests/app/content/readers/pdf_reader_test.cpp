// PDF: every page's text in order and the Info dictionary's fields; an encrypted file fails as
// such; cut and damaged files end in a failure or in what poppler could still read, never in a
// crash.
#include <gtest/gtest.h>

#include <random>

#include "app/content/readers/utf8.hpp"
#include "tests/app/content/readers/fixtures.hpp"

namespace vantle::app::content {
namespace pdf_reader_test {
namespace {

using fixtures::readBytes;

const fixtures::PdfInfo kInfo{"(Annual Report)", "(Ada Lovelace)", "(finance, tax; 2024)"};

TEST(Pdf, ReadsEveryPageAndTheInfoDictionary) {
  const ReadOutcome outcome =
      readBytes(fixtures::pdf({"Quarterly figures rose", "Second page words"}, kInfo), "r.pdf");
  ASSERT_EQ(outcome.status, ReadStatus::read) << outcome.reason;
  EXPECT_EQ(outcome.document.text, "Quarterly figures rose\nSecond page words\n");
  EXPECT_EQ(outcome.document.title, "Annual Report");
  EXPECT_EQ(outcome.document.authors, std::vector<std::string>{"Ada Lovelace"});
  EXPECT_EQ(outcome.document.keywords, (std::vector<std::string>{"finance", "tax", "2024"}));
}

TEST(Pdf, ALongDocumentIsReadWholeInOrder) {
  // Long enough that the reader opens it afresh along the way.
  std::vector<std::string> pages;
  std::string expected;
  for (int i = 1; i <= 250; ++i) {
    pages.push_back("Page" + std::to_string(i) + " words");
    expected += pages.back() + "\n";
  }
  const ReadOutcome outcome = readBytes(fixtures::pdf(pages, kInfo), "long.pdf");
  ASSERT_EQ(outcome.status, ReadStatus::read) << outcome.reason;
  EXPECT_EQ(outcome.document.text, expected);
  EXPECT_EQ(outcome.document.title, "Annual Report");
}

TEST(Pdf, IsToldByItsMagicWhateverItsName) {
  const ReadOutcome outcome = readBytes(fixtures::pdf({"Magic words"}, kInfo), "download");
  ASSERT_EQ(outcome.status, ReadStatus::read);
  EXPECT_EQ(outcome.document.text, "Magic words\n");
}

TEST(Pdf, UnicodeInfoStringsAreDecoded) {
  // UTF-16 with its byte order mark, as PDF writers store text beyond PDFDocEncoding.
  const fixtures::PdfInfo info{"<FEFF0047007200FC00DF0065>", "<FEFF6771>", "(caf\xE9)"};
  const ReadOutcome outcome = readBytes(fixtures::pdf({"x"}, info), "u.pdf");
  ASSERT_EQ(outcome.status, ReadStatus::read);
  EXPECT_EQ(outcome.document.title, "Grüße");
  EXPECT_EQ(outcome.document.authors, std::vector<std::string>{"東"});
  EXPECT_EQ(outcome.document.keywords, std::vector<std::string>{"café"});
}

TEST(Pdf, OneThatNeedsAPasswordFailsAsEncrypted) {
  const ReadOutcome outcome = readBytes(fixtures::encryptedPdf(), "secret.pdf");
  EXPECT_EQ(outcome.status, ReadStatus::failed);
  EXPECT_EQ(outcome.reason, "encrypted");
}

TEST(Pdf, TextIsKeptToTheLimit) {
  ReadLimits limits;
  limits.maxTextBytes = 30;
  const ReadOutcome outcome = readBytes(
      fixtures::pdf({"first page words", "second page words", "third"}, kInfo), "r.pdf", limits);
  ASSERT_EQ(outcome.status, ReadStatus::read);
  EXPECT_EQ(outcome.document.text,
            std::string("first page words\nsecond page words").substr(0, 30));
}

// Every cut of the file, and bit flips all over it: read or failed, valid UTF-8, never a crash.
TEST(Pdf, CutAndFlippedFilesEndReadOrFailed) {
  const std::string whole = fixtures::pdf({"Quarterly figures rose", "Second page"}, kInfo);
  std::mt19937 random(7);
  std::vector<std::string> damaged;
  for (size_t cut = 0; cut < whole.size(); cut += 23) damaged.push_back(whole.substr(0, cut));
  for (int i = 0; i < 60; ++i) {
    std::string flipped = whole;
    for (int k = 0; k < 4; ++k)
      flipped[random() % flipped.size()] ^= static_cast<char>(1 << (random() % 8));
    damaged.push_back(flipped);
  }
  const size_t cuts = damaged.size() - 60;
  size_t failedCount = 0;
  for (size_t i = 0; i < damaged.size(); ++i) {
    const ReadOutcome outcome = readBytes(damaged[i], "bad.pdf");
    // A flip may break the magic or make a NUL, and the file is then no PDF; a cut never does.
    if (i < cuts) {
      EXPECT_NE(outcome.status, ReadStatus::skipped);
    }
    if (outcome.status == ReadStatus::failed) {
      ++failedCount;
      EXPECT_FALSE(outcome.reason.empty());
    }
    EXPECT_TRUE(isValidUtf8(outcome.document.text));
  }
  // The shortest cuts hold no PDF at all.
  EXPECT_GT(failedCount, 0u);
}

}  // namespace
}  // namespace pdf_reader_test
}  // namespace vantle::app::content
