// Where a downloaded copy goes: under the computer's folder, and nowhere a hostile path could
// lead out of it.
#include "app/fileserver/peer_download.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vantle::app::fileserver {
namespace peer_download_test {
namespace {

TEST(DownloadCopyPath, KeepsThePathUnderTheComputersFolderOrRefusesIt) {
  struct Case {
    std::string path;
    std::string copy;  // "" for refused
  };
  const Case cases[] = {
      {"/Users/me/report.txt", "/cache/studio/Users/me/report.txt"},
      {"/a b/.hidden", "/cache/studio/a b/.hidden"},
      {"/x..y/z", "/cache/studio/x..y/z"},
      {"/Users/me/../../etc/passwd", ""},
      {"/Users/./me", ""},
      {"/..", ""},
      {"/Users//me", ""},
      {"/Users/me/", ""},
      {"/", ""},
      {"", ""},
      {"Users/me", ""},
      {std::string("/Users/me\0x", 11), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto copy = downloadCopyPath("/cache", "studio", c.path);
    EXPECT_EQ(copy.value_or(""), c.copy);
  }
}

TEST(DownloadSeconds, GrowsWithTheSizeFromAMinute) {
  EXPECT_EQ(downloadSeconds(0), 60);
  EXPECT_EQ(downloadSeconds(uint64_t{4} << 20), 61);
  EXPECT_EQ(downloadSeconds(kMaxDownloadBytes), 60 + 1024);
}

}  // namespace
}  // namespace peer_download_test
}  // namespace vantle::app::fileserver
