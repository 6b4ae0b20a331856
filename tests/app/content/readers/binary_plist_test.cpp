// Binary property lists: their strings in the tree's order (values, not keys); cycles, deep
// nesting and lying offsets bounded.
#include <gtest/gtest.h>

#include "app/content/readers/utf8.hpp"
#include "tests/app/content/readers/fixtures.hpp"

namespace vantle::app::content {
namespace binary_plist_test {
namespace {

using namespace fixtures;

// {"Name": "Ada", "Items": ["first", "sécond ✓"]}
std::string sample() {
  return binaryPlist(
      {plistDict({1, 2}, {3, 4}), plistAscii("Name"), plistAscii("Items"), plistAscii("Ada"),
       plistArray({5, 6}), plistAscii("first"), plistUtf16(u"s\u00E9cond \u2713 \U0001D11E")},
      0);
}

TEST(BinaryPlist, ReadsTheValuesInOrder) {
  const ReadOutcome outcome = readBytes(sample(), "settings.plist");
  ASSERT_EQ(outcome.status, ReadStatus::read) << outcome.reason;
  EXPECT_EQ(outcome.document.text, "Ada\nfirst\nsécond ✓ 𝄞\n");
}

TEST(BinaryPlist, ACycleIsWalkedOnce) {
  // An array that holds itself and a string, and a second array that points back at the first.
  const ReadOutcome outcome =
      readBytes(binaryPlist({plistArray({0, 1, 2, 0}), plistAscii("once"), plistArray({0, 1})}, 0),
                "cycle.plist");
  ASSERT_EQ(outcome.status, ReadStatus::read) << outcome.reason;
  EXPECT_EQ(outcome.document.text, "once\n");
}

TEST(BinaryPlist, NestingDeeperThanTheBoundIsLeftOut) {
  // A chain of 600 arrays, each holding its level's string and the next array.
  std::vector<std::string> objects;
  for (uint16_t level = 0; level < 600; ++level) {
    const auto array = static_cast<uint16_t>(2 * level), string = static_cast<uint16_t>(array + 1);
    objects.push_back(plistArray({string, static_cast<uint16_t>(level < 599 ? array + 2 : array)}));
    objects.push_back(plistAscii(std::string("w").append(std::to_string(level))));
  }
  const ReadOutcome outcome = readBytes(binaryPlist(objects, 0), "deep.plist");
  ASSERT_EQ(outcome.status, ReadStatus::read) << outcome.reason;
  EXPECT_TRUE(outcome.document.text.starts_with("w0\nw1\nw2\n"));
  EXPECT_NE(outcome.document.text.find("\nw511\n"), std::string::npos);
  EXPECT_EQ(outcome.document.text.find("w512"), std::string::npos);
}

TEST(BinaryPlist, LyingOffsetsAndCountsAreRefusedOrSkipped) {
  const std::string whole = sample();
  std::vector<std::string> damaged;
  // The trailer's count, top object and table offset made huge, one at a time.
  for (size_t field : {8u, 16u, 24u}) {
    std::string bytes = whole;
    bytes[bytes.size() - 32 + field] = '\x7F';
    damaged.push_back(bytes);
  }
  // Every object offset pointing past the table.
  std::string offsets = whole;
  const size_t table = offsets.size() - 32 - 4 * 7;  // seven objects, four bytes an offset
  for (size_t i = 0; i < 7; ++i) offsets[table + 4 * i] = '\x7F';
  damaged.push_back(offsets);
  // A string whose length runs past the file.
  damaged.push_back(binaryPlist(
      {plistArray({1}), std::string("\x5F\x13\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFFxy", 12)}, 0));
  // Every cut.
  for (size_t cut = 0; cut < whole.size(); ++cut) damaged.push_back(whole.substr(0, cut));
  for (const std::string& bytes : damaged) {
    const ReadOutcome outcome = readBytes(bytes, "bad.plist");
    EXPECT_TRUE(isValidUtf8(outcome.document.text));
    if (outcome.status == ReadStatus::failed) {
      EXPECT_EQ(outcome.reason, "damaged");
    }
  }
  EXPECT_EQ(readBytes(whole.substr(0, whole.size() - 1), "cut.plist").reason, "damaged");
}

TEST(BinaryPlist, AsciiStringsWithHighBytesComeOutValidUtf8) {
  const ReadOutcome outcome =
      readBytes(binaryPlist({plistArray({1}), plistAscii("caf\xE9")}, 0), "p.plist");
  ASSERT_EQ(outcome.status, ReadStatus::read);
  EXPECT_EQ(outcome.document.text, "caf\uFFFD\n");
}

}  // namespace
}  // namespace binary_plist_test
}  // namespace vantle::app::content
