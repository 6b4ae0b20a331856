// Reading the desktop's list of recently used files.
#include "app/answers/recent_files.hpp"

#include <gtest/gtest.h>

namespace vantle::app {
namespace recent_files_test {
namespace {

// Feeds a bookmark document to parseRecentlyUsed and checks the paths, times and order that come
// back, then does the same with empty and cut-off input. The older file stands first in the
// document, so the expected order can only come from sorting by time.
TEST(RecentFilesTest, ReadsLocalFilesNewestFirstAndDecodesTheirAddresses) {
  const char* document = R"(<?xml version="1.0" encoding="UTF-8"?>
<xbel version="1.0" xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks">
  <bookmark href="file:///home/me/old%20notes.txt" added="2026-01-01T10:00:00Z" modified="2026-01-01T10:00:00Z" visited="2026-01-02T10:00:00Z">
  </bookmark>
  <bookmark href="file:///home/me/R%26D/plan&amp;budget.ods" added="2026-03-01T10:00:00.5Z" modified="2026-03-01T10:00:00.5Z" visited="2026-03-01T10:00:00Z">
  </bookmark>
  <bookmark href="https://example.org/page" modified="2026-05-01T10:00:00Z"></bookmark>
  <bookmark href="file://server/share/x.txt" modified="2026-05-01T10:00:00Z"></bookmark>
  <bookmark href="file:///broken%2" modified="2026-05-01T10:00:00Z"></bookmark>
</xbel>)";
  auto files = parseRecentlyUsed(document);
  // Left out are the web page, the file on a named server and the address ending in an incomplete
  // percent escape.
  ASSERT_EQ(files.size(), 2u);
  // Both encodings are undone here: %26 of the address and &amp; of the XML.
  EXPECT_EQ(files[0].path, "/home/me/R&D/plan&budget.ods");
  EXPECT_EQ(files[1].path, "/home/me/old notes.txt");
  EXPECT_DOUBLE_EQ(files[1].time, 1767348000.0) << "the later of modified and visited";
}

TEST(RecentFilesTest, ADocumentWithoutBookmarksGivesNothing) {
  EXPECT_TRUE(parseRecentlyUsed("").empty());
  // The text breaks off inside the bookmark tag.
  EXPECT_TRUE(parseRecentlyUsed("<xbel><bookmark href=\"file:///a\"").empty());
}

}  // namespace
}  // namespace recent_files_test
}  // namespace vantle::app
