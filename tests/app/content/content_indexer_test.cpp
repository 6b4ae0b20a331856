// The content indexer on real files in a temporary folder, with a clock of its own and the
// reader counting its calls.
#include "app/content/content_indexer.hpp"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/content/content_database.hpp"
#include "app/content/content_query.hpp"
#include "tests/support/sandbox.hpp"

namespace vantle::app::content {
namespace content_indexer_test {
namespace {

// Drives a ContentIndexer by hand: files are offered in a sync or reported as changed or removed,
// settle() calls work() until nothing is due, and found() looks the result up in the Xapian
// database on disk. The clock, the power state and the reader come from the fixture through
// options(), so a test moves clock_, flips battery_ and counts reads in reads_ without waiting for
// real time. Those callbacks hold a pointer to the fixture, so an indexer must not outlive the
// test it is made in.
class ContentIndexerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files_ = sandbox_.home + "/files";
    std::filesystem::create_directories(files_ + "/sub");
  }

  ContentIndexer::Options options() {
    ContentIndexer::Options made;
    made.folder = sandbox_.cacheHome + "/content";
    made.clock = [this] { return clock_; };
    made.onBattery = [this] { return battery_; };
    made.reader = [this](const std::string& path) {
      ++reads_[path];
      // Only the reason is set. The status stays at its default, which the indexer counts as
      // failed.
      if (path.ends_with(".bad")) {
        ReadOutcome failed;
        failed.reason = "the reader crashed";
        return failed;
      }
      // The file's bytes as its text: what the readers make of documents is tested with them.
      ReadOutcome outcome;
      outcome.status = ReadStatus::read;
      std::ifstream in(path);
      outcome.document.text.assign(std::istreambuf_iterator<char>(in), {});
      return outcome;
    };
    return made;
  }

  std::string write(const std::string& name, const std::string& text) {
    std::string path = files_ + "/" + name;
    std::ofstream(path) << text;
    return path;
  }

  // Gives the modification time in whole seconds and the size, the two facts a sync hands over
  // with each path. lstat describes a symbolic link itself, not its target.
  static std::pair<int64_t, uint64_t> facts(const std::string& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return {static_cast<int64_t>(info.st_mtim.tv_sec),
            static_cast<uint64_t>(info.st_size)};
  }

  // Offers come between startSync and finishSync, so the indexer knows when the list is complete
  // and can then sweep out indexed files that are gone.
  void offer(ContentIndexer& indexer, const std::vector<std::string>& paths) {
    indexer.startSync();
    for (const std::string& path : paths) {
      auto [modified, size] = facts(path);
      indexer.offer(path, modified, size);
    }
    indexer.finishSync();
  }

  // Works until nothing is due now.
  static void settle(ContentIndexer& indexer) {
    // The bound turns an indexer that always has something due into a failed test instead of an
    // endless one.
    for (int i = 0; i < 100'000; ++i) {
      auto next = indexer.work();
      // No value means no work is left, and a positive one is a wait. The clock stands still in
      // this loop, so waiting on would change nothing.
      if (!next || *next > 0) return;
    }
    FAIL() << "the indexer never settled";
  }

  std::set<std::string> found(const std::string& query) {
    // A newly opened database shows only what was committed, so a hit also proves that the indexer
    // has committed its work.
    Xapian::Database database(sandbox_.cacheHome + "/content");
    Xapian::Enquire enquire(database);
    enquire.set_query(contentQuery(std::get<ParsedQuery>(parseSearchQuery(query, true, 0)).content));
    std::set<std::string> names;
    Xapian::MSet hits = enquire.get_mset(0, 100);
    for (auto hit = hits.begin(); hit != hits.end(); ++hit) {
      std::string path = documentPath(hit.get_document());
      // Only the name after the last slash is kept, so sub/b.txt is found as b.txt.
      names.insert(path.substr(path.rfind('/') + 1));
    }
    return names;
  }

  vantle::testing::Sandbox sandbox_;
  std::string files_;
  double clock_ = 1000;
  bool battery_ = false;
  // Looking a path up with [] adds it with a count of 0, which matters where the whole map is
  // compared.
  std::map<std::string, int> reads_;
};

TEST_F(ContentIndexerTest, ASyncReadsWhatIsNewOrChangedAndARestartNothingElse) {
  std::string a = write("a.txt", "alpha invoice");
  std::string b = write("sub/b.txt", "beta receipt");
  std::string bad = write("c.bad", "gamma");
  {
    // The block ends the first indexer before the second opens the same folder, as Xapian allows
    // one writer at a time.
    ContentIndexer indexer(options());
    offer(indexer, {a, b, bad});
    EXPECT_EQ(indexer.status().waiting, 3u);
    settle(indexer);
    ContentStatus status = indexer.status();
    EXPECT_EQ(status.indexed, 2u);
    EXPECT_EQ(status.failed, 1u);
    EXPECT_EQ(status.waiting, 0u);
    EXPECT_GT(status.bytes, 0u);
  }
  EXPECT_EQ(found("[invoice]"), (std::set<std::string>{"a.txt"}));
  EXPECT_EQ(found("[receipt|invoice]"), (std::set<std::string>{"a.txt", "b.txt"}));

  // Started again: the failed file is remembered, the unchanged ones are not read again, the
  // changed one is.
  reads_.clear();
  // The new text is longer too, so the change shows in the size even if both writes fall in the
  // same second.
  std::ofstream(b) << "beta refund, changed";
  ContentIndexer again(options());
  offer(again, {a, b, bad});
  settle(again);
  // The whole map is compared, so a read of a.txt or a second try at c.bad would fail here.
  EXPECT_EQ(reads_, (std::map<std::string, int>{{b, 1}}));
  EXPECT_EQ(found("[refund]"), (std::set<std::string>{"b.txt"}));
  EXPECT_EQ(found("[receipt]"), (std::set<std::string>{}));
}

TEST_F(ContentIndexerTest, AFileWrittenAllTheTimeIsReadOnceAMinute) {
  std::string path = write("log.txt", "first");
  ContentIndexer indexer(options());
  // A thousand writes over one minute, then quiet.
  for (int i = 0; i < 1000; ++i) {
    std::ofstream(path) << "line " << i;
    indexer.changed(path);
    // A thousand steps of 0.06 add up to the 60 seconds.
    clock_ += 0.06;
    settle(indexer);
  }
  EXPECT_LE(reads_[path], 2);
  EXPECT_GE(reads_[path], 1);
  // This puts the clock more than a minute past any read made so far.
  clock_ += 61;
  settle(indexer);
  // The last write is in the index once the minute is over.
  EXPECT_EQ(found("[999]"), (std::set<std::string>{"log.txt"}));
}

TEST_F(ContentIndexerTest, AChangeWaitsForTheQuietSpellThenIsSearchable) {
  std::string path = write("note.txt", "draft");
  ContentIndexer indexer(options());
  indexer.changed(path);
  auto next = indexer.work();
  ASSERT_TRUE(next);
  // A wait, not work due now: the file is held back in case more writes follow.
  EXPECT_GT(*next, 0);
  EXPECT_EQ(reads_[path], 0);
  clock_ += 0.5;
  settle(indexer);
  EXPECT_EQ(reads_[path], 1);
  EXPECT_EQ(found("[draft]"), (std::set<std::string>{"note.txt"}));
}

TEST_F(ContentIndexerTest, RemovalsAndTheSweepDropWhatIsGone) {
  std::string a = write("a.txt", "alpha");
  std::string b = write("sub/b.txt", "alpha");
  std::string c = write("c.txt", "alpha");
  ContentIndexer indexer(options());
  offer(indexer, {a, b, c});
  settle(indexer);
  EXPECT_EQ(found("[alpha]").size(), 3u);
  // sub/b.txt is still on disk, so it leaves the index through this call on its folder, not
  // because a sweep missed it.
  indexer.removed(files_ + "/sub");
  std::filesystem::remove(c);
  // The next sync no longer offers c; the sweep after it sees that it is gone.
  offer(indexer, {a});
  settle(indexer);
  EXPECT_EQ(found("[alpha]"), (std::set<std::string>{"a.txt"}));
}

TEST_F(ContentIndexerTest, NothingIsReadOnBatteryUntilThePowerComesBack) {
  std::string a = write("a.txt", "alpha");
  battery_ = true;
  ContentIndexer indexer(options());
  offer(indexer, {a});
  settle(indexer);
  EXPECT_EQ(reads_[a], 0);
  EXPECT_TRUE(indexer.status().onBattery);
  EXPECT_EQ(indexer.status().waiting, 1u);
  battery_ = false;
  // settle() works at the current time only, so the clock has to move on before the paused work is
  // due again.
  clock_ += 31;
  settle(indexer);
  EXPECT_EQ(reads_[a], 1);
  EXPECT_FALSE(indexer.status().onBattery);
}

TEST_F(ContentIndexerTest, ALotOfTextIsCommittedBeforeTheFilesCountRunsOut) {
  std::vector<std::string> paths;
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
    paths.push_back(write(name, std::string(5u << 20, 'x') + " word" + name[0]));
  }
  ContentIndexer::Options made = options();
  // The limits by count and by time are set out of reach, so only the bytes can cause a commit.
  // One text of 5 MB stays under the 8 MB, two go over it.
  made.commitEvery = 1000;
  made.commitSeconds = 1e9;
  made.commitBytes = 8u << 20;
  ContentIndexer indexer(made);
  offer(indexer, paths);
  // Two files read hold 10 MB of text: the next step commits them before it reads the third.
  indexer.work();
  indexer.work();
  indexer.work();
  Xapian::Database database(sandbox_.cacheHome + "/content");
  // A reader sees committed documents only: 0 would mean that the byte limit did nothing.
  EXPECT_EQ(database.get_doccount(), 2u);
}

TEST_F(ContentIndexerTest, ADamagedDatabaseIsMadeAgainFromTheFiles) {
  std::string a = write("a.txt", "alpha");
  {
    ContentIndexer indexer(options());
    offer(indexer, {a});
    settle(indexer);
  }
  // Every file of the database overwritten with garbage.
  for (const auto& file : std::filesystem::directory_iterator(sandbox_.cacheHome + "/content")) {
    std::ofstream(file.path(), std::ios::trunc) << "not a database";
  }
  // With the counts cleared, the single read below shows that the text came from the file again
  // and not from anything stored.
  reads_.clear();
  ContentIndexer indexer(options());
  offer(indexer, {a});
  settle(indexer);
  EXPECT_EQ(reads_[a], 1);
  EXPECT_EQ(found("[alpha]"), (std::set<std::string>{"a.txt"}));
}

TEST_F(ContentIndexerTest, AFileThatAsksToBeLeftOutIsNotRead) {
  std::string a = write("private.txt", "secret");
  // The value is the five letters of "false" without a closing zero byte. Not every file system
  // takes user attributes, so a refusal skips the test.
  if (::setxattr(a.c_str(), "user.xdg.robots.index", "false", 5, 0) != 0) {
    GTEST_SKIP() << "this file system keeps no user attributes";
  }
  ContentIndexer indexer(options());
  offer(indexer, {a});
  settle(indexer);
  EXPECT_EQ(reads_[a], 0);
  EXPECT_EQ(found("[secret]"), (std::set<std::string>{}));
}

}  // namespace
}  // namespace content_indexer_test
}  // namespace vantle::app::content
