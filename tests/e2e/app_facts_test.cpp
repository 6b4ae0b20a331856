// vantle-app keeps each file's times, size and tags current through its live updates: a touch, a
// write that grows a file and a tag set while it runs are in the index it saves when it stops.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "app/index/saved_index.hpp"
#include "platform/file_labels.hpp"
#include "platform/text_file.hpp"
#include "tests/e2e/real_app.hpp"

namespace vantle::e2e {
namespace app_facts_test {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kLongAgo = 1000000000;  // what `touch -d 2001-09-09T01:46:40Z` sets

class AppFactsTest : public AppTest {
 protected:
  // Waits until `vantle changes` lists every one of `paths` as modified, which the app does
  // once its live update has looked at the file.
  bool seenModified(const std::vector<std::string>& paths) {
    return waitUntil([&] {
      std::string listed = run({"changes"}).out;
      for (const std::string& path : paths) {
        if (listed.find("  modified  " + path + "\n") == std::string::npos) return false;
      }
      return true;
    });
  }

  // Stops the app, which saves its index, and reads that index back.
  std::unique_ptr<app::NameIndex> stopAndReadSavedIndex() {
    EXPECT_EQ(realApp->stop(), 0) << realApp->errorOutput();
    realApp.reset();
    for (const auto& file :
         fs::directory_iterator(sandbox.cacheHome + "/com.quietforge.Vantle/indexes")) {
      auto bytes = platform::readOwnFile(file.path().string());
      if (bytes) return app::decodeSavedIndex(*bytes, sandbox.home);
    }
    return nullptr;
  }
};

TEST_F(AppFactsTest, ATouchAndAWriteWhileItRunsAreInTheIndexItSaves) {
  make("docs/touched.txt");
  make("docs/grown.txt");
  startRealApp();
  const std::string touched = home("docs/touched.txt");
  const std::string grown = home("docs/grown.txt");
  struct timespec times[2] = {{kLongAgo, 0}, {kLongAgo, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, touched.c_str(), times, 0), 0);
  std::ofstream(grown, std::ios::app) << std::string(4999, 'y');
  ASSERT_TRUE(seenModified({touched, grown})) << run({"changes"}).out;

  auto saved = stopAndReadSavedIndex();
  ASSERT_TRUE(saved);
  app::EntryFacts touchedFacts = saved->facts(saved->find(touched));
  EXPECT_TRUE(touchedFacts.known);
  EXPECT_EQ(touchedFacts.modified, kLongAgo);
  EXPECT_EQ(saved->facts(saved->find(grown)).size, 5000u);
}

TEST_F(AppFactsTest, ATagSetWhileItRunsIsInTheIndexItSaves) {
  make("docs/tagged.txt");
  const std::string tagged = home("docs/tagged.txt");
  if (::setxattr(tagged.c_str(), "user.probe", "x", 1, 0) != 0) {
    GTEST_SKIP() << "the temporary file system takes no user attributes";
  }
  startRealApp();
  // As `setfattr -n user.xdg.tags -v Work,Tax` does it.
  ASSERT_EQ(::setxattr(tagged.c_str(), platform::kTagsAttribute, "Work,Tax", 8, 0), 0);
  ASSERT_TRUE(seenModified({tagged})) << run({"changes"}).out;

  auto saved = stopAndReadSavedIndex();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->labels(saved->find(tagged)).tags, "Work,Tax");
}

}  // namespace
}  // namespace app_facts_test
}  // namespace vantle::e2e
